#include "platform/win32/backend/gtk/gtk_internal.h"

#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "platform/win32/gdi/resource.h"
#include "platform/win32/gdi/screen.h"
#include "platform/win32/user/message.h"
#include "platform/win32/user/present.h"

#include <algorithm>
#include <cstdint>

// Each top-level window of ours as a desktop window: made, placed, titled, shown and hidden
// as the window layer says, drawn from the pixels it presented, and what the window manager
// does to it told back to the layer.
namespace pv::desktop {

namespace {

gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    HWND hwnd = static_cast<HWND>(data);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    GtkState& s = Gtk();
    std::lock_guard lock(s.mutex);
    auto it = s.windows.find(hwnd);
    if (it == s.windows.end() || it->second->pixels.empty()) {
        return TRUE;
    }
    TopLevel& t = *it->second;
    // Our pixels are 0x00RRGGBB words, which is cairo's RGB24 layout.
    cairo_surface_t* image =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(t.pixels.data()),
                                            CAIRO_FORMAT_RGB24, t.width, t.height, t.width * 4);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_rectangle(cr, 0, 0, t.width, t.height);
    cairo_fill(cr);
    cairo_surface_destroy(image);
    return TRUE;
}

gboolean OnWindowState(GtkWidget*, GdkEventWindowState* e, gpointer data) {
    if (!(e->changed_mask & GDK_WINDOW_STATE_ICONIFIED)) {
        return FALSE;
    }
    HWND hwnd = static_cast<HWND>(data);
    auto t = FindTopLevel(hwnd);
    bool iconified = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    if (!t || t->iconified == iconified) {
        return FALSE;
    }
    // The desktop minimised or restored the window (its taskbar, its keys): the window hears
    // it as the system menu's command, as from a taskbar button.
    t->iconified = iconified;
    PostMessageA(hwnd, WM_SYSCOMMAND, iconified ? SC_MINIMIZE : SC_RESTORE, 0);
    return FALSE;
}

gboolean OnConfigure(GtkWidget*, GdkEventConfigure* e, gpointer data) {
    HWND hwnd = static_cast<HWND>(data);
    auto t = FindTopLevel(hwnd);
    if (!t || t->iconified) {
        return FALSE;
    }
    // A window manager that frames windows tells where it put one in a synthetic event, in
    // screen coordinates. The server's own events say where the window lies in its frame, and
    // GDK's translation of that to the screen is wrong while the frame is still being placed;
    // they count only during a drag handed to the desktop, which may be GDK's own emulation
    // when no window manager runs.
    if (!e->send_event && !t->dragged) {
        return FALSE;
    }
    if (t->expectMove) {
        if (e->x == t->expected.x && e->y == t->expected.y) {
            t->expectMove = false;
        }
        return FALSE;
    }
    if (e->x == t->placed.left && e->y == t->placed.top) {
        return FALSE;
    }
    // The window manager moved the window; the window layer hears of it at the next turn of
    // its loop, where window procedures may run.
    int width = t->placed.right - t->placed.left;
    int height = t->placed.bottom - t->placed.top;
    t->placed = RECT{e->x, e->y, e->x + width, e->y + height};
    Gtk().desktopMoves.emplace_back(hwnd, POINT{e->x, e->y});
    return FALSE;
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    // A disabled window (the owner of an open message box) cannot be closed from outside.
    HWND hwnd = static_cast<HWND>(data);
    if (IsWindowEnabled(hwnd)) {
        PostMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
    return TRUE;
}

// What the window layer says a top-level window should look like on the desktop.
struct Wanted {
    bool alive = false;
    bool visible = false;
    bool minimized = false;
    bool topmost = false;
    bool active = false;
    bool taskbar = true;
    RECT rect{};
    std::string title;
    HICON icon = nullptr;
    HWND owner = nullptr;
};
Wanted ReadWanted(HWND hwnd) {
    Wanted want;
    TopLevelView view;
    if (!ReadTopLevel(hwnd, view) || view.destroying) {
        return want;
    }
    want.alive = true;
    want.visible = view.visible;
    want.minimized = view.minimized;
    want.topmost = view.topmost;
    want.active = view.active;
    want.owner = view.owner;
    want.taskbar = !view.owner || view.appWindow;
    want.rect = view.rect;
    want.title = std::move(view.title);
    want.icon = view.bigIcon ? view.bigIcon : view.smallIcon;
    return want;
}

GdkPixbuf* IconPixbuf(HICON icon) {
    std::vector<std::uint32_t> argb = IconPixels(icon);
    if (argb.size() != static_cast<std::size_t>(kIconSize) * kIconSize) {
        return nullptr;
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, kIconSize, kIconSize);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar* rows = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            std::uint32_t p = argb[static_cast<std::size_t>(y) * kIconSize + x];
            guchar* out = rows + y * stride + x * 4;
            out[0] = static_cast<guchar>(p >> 16);
            out[1] = static_cast<guchar>(p >> 8);
            out[2] = static_cast<guchar>(p);
            out[3] = static_cast<guchar>(p >> 24);
        }
    }
    return pixbuf;
}

GtkWidget* NewDesktopWindow(HWND hwnd) {
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(widget);
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_resizable(window, FALSE);
    // Places are the client area's, as the window layer's are; no frame is counted in.
    gtk_window_set_gravity(window, GDK_GRAVITY_STATIC);
    gtk_widget_set_app_paintable(widget, TRUE);
    gtk_widget_add_events(widget, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                      GDK_BUTTON_RELEASE_MASK | GDK_ENTER_NOTIFY_MASK |
                                      GDK_LEAVE_NOTIFY_MASK | GDK_KEY_PRESS_MASK |
                                      GDK_KEY_RELEASE_MASK | GDK_STRUCTURE_MASK);
    gpointer data = hwnd;
    g_signal_connect(widget, "draw", G_CALLBACK(OnDraw), data);
    ConnectInput(widget, hwnd);
    g_signal_connect(widget, "window-state-event", G_CALLBACK(OnWindowState), data);
    g_signal_connect(widget, "configure-event", G_CALLBACK(OnConfigure), data);
    g_signal_connect(widget, "delete-event", G_CALLBACK(OnDelete), data);
    return widget;
}

} // namespace

std::shared_ptr<TopLevel> FindTopLevel(HWND hwnd) {
    GtkState& s = Gtk();
    std::lock_guard lock(s.mutex);
    auto it = s.windows.find(hwnd);
    return it == s.windows.end() ? nullptr : it->second;
}

std::string ShownText(const std::string& gbk) {
    try {
        return GbkToUtf8(gbk);
    } catch (const TextError&) {
        std::string out;
        for (unsigned char c : gbk) {
            out += c < 0x80 ? static_cast<char>(c) : '?';
        }
        return out;
    }
}

void ForgetTopLevel(HWND hwnd) {
    std::shared_ptr<TopLevel> t;
    {
        GtkState& s = Gtk();
        std::lock_guard lock(s.mutex);
        auto it = s.windows.find(hwnd);
        if (it == s.windows.end()) {
            return;
        }
        t = it->second;
        s.windows.erase(it);
    }
    if (t->widget) {
        gtk_widget_destroy(t->widget);
    }
}

// Brings the desktop's window in line with the window layer's; on the GTK thread.
void Sync(HWND hwnd) {
    Wanted want = ReadWanted(hwnd);
    if (!want.alive) {
        ForgetTopLevel(hwnd);
        return;
    }
    std::shared_ptr<TopLevel> t;
    {
        GtkState& s = Gtk();
        std::lock_guard lock(s.mutex);
        auto& slot = s.windows[hwnd];
        if (!slot) {
            slot = std::make_shared<TopLevel>();
        }
        t = slot;
    }
    if (!t->widget) {
        if (!want.visible) {
            return;
        }
        t->widget = NewDesktopWindow(hwnd);
    }
    GtkWindow* window = GTK_WINDOW(t->widget);
    if (!t->titled || want.title != t->title) {
        gtk_window_set_title(window, ShownText(want.title).c_str());
        t->title = want.title;
        t->titled = true;
    }
    if (want.icon != t->icon) {
        GdkPixbuf* pixbuf = want.icon ? IconPixbuf(want.icon) : nullptr;
        gtk_window_set_icon(window, pixbuf);
        if (pixbuf) {
            g_object_unref(pixbuf);
        }
        t->icon = want.icon;
    }
    if (want.topmost != t->above) {
        gtk_window_set_keep_above(window, want.topmost);
        t->above = want.topmost;
    }
    if (want.taskbar != t->taskbar) {
        gtk_window_set_skip_taskbar_hint(window, !want.taskbar);
        t->taskbar = want.taskbar;
    }
    if (want.owner != t->transientFor) {
        auto owner = FindTopLevel(want.owner);
        gtk_window_set_transient_for(window,
                                     owner && owner->widget ? GTK_WINDOW(owner->widget) : nullptr);
        t->transientFor = want.owner;
    }
    int width = std::max<int>(want.rect.right - want.rect.left, 1);
    int height = std::max<int>(want.rect.bottom - want.rect.top, 1);
    if (width != t->placed.right - t->placed.left || height != t->placed.bottom - t->placed.top) {
        gtk_widget_set_size_request(t->widget, width, height);
        gtk_window_resize(window, width, height);
    }
    if (want.rect.left != t->placed.left || want.rect.top != t->placed.top || !t->mapped) {
        gtk_window_move(window, want.rect.left, want.rect.top);
        t->dragged = false;
        t->expectMove = t->mapped;
        t->expected = POINT{want.rect.left, want.rect.top};
    }
    t->placed = RECT{want.rect.left, want.rect.top, want.rect.left + width, want.rect.top + height};
    if (want.visible && !t->mapped) {
        gtk_window_set_focus_on_map(window, want.active);
        if (want.minimized) {
            gtk_window_iconify(window);
            t->iconified = true;
        }
        gtk_widget_show(t->widget);
        t->mapped = true;
    } else if (!want.visible && t->mapped) {
        gtk_widget_hide(t->widget);
        t->mapped = false;
    }
    if (t->mapped && want.minimized != t->iconified) {
        if (want.minimized) {
            gtk_window_iconify(window);
        } else {
            gtk_window_deiconify(window);
        }
        t->iconified = want.minimized;
    }
    gtk_widget_queue_draw(t->widget);
}

bool StorePixels(HWND hwnd) {
    TopLevelView view;
    if (!ReadTopLevel(hwnd, view)) {
        return false;
    }
    // Called on the window's own thread, the only one that paints into its surface.
    PixelView pixels = BitmapPixels(view.surface);
    GtkState& s = Gtk();
    std::lock_guard lock(s.mutex);
    if (s.phase == Phase::Failed) {
        return false;
    }
    auto& slot = s.windows[hwnd];
    if (!slot) {
        slot = std::make_shared<TopLevel>();
    }
    slot->pixels.assign(pixels.pixels,
                        pixels.pixels + static_cast<std::size_t>(pixels.width) * pixels.height);
    slot->width = pixels.width;
    slot->height = pixels.height;
    return true;
}

void ApplyDesktopMoves() {
    std::vector<std::pair<HWND, POINT>> moves;
    moves.swap(Gtk().desktopMoves);
    for (const auto& [hwnd, at] : moves) {
        RECT r{};
        if (!GetWindowRect(hwnd, &r) || IsIconic(hwnd) || (r.left == at.x && r.top == at.y)) {
            continue;
        }
        SetWindowPos(hwnd, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

} // namespace pv::desktop
