#include "platform/win32/backend/gtk/gtk_backend.h"

#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "platform/win32/backend/headless/headless.h"
#include "platform/win32/gdi/resource.h"
#include "platform/win32/user/message_box.h"
#include "platform/win32/user/present.h"
#include "platform/win32/user/sysmetrics.h"
#include "platform/win32/user/window_input.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

// After our own headers: X11's macros must not reach them.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

namespace pv {

namespace {

// One top-level window of ours on the desktop.
struct TopLevel {
    // Written by the window's own thread at Present, read by the GTK thread when drawing;
    // both under GtkState::mutex.
    std::vector<std::uint32_t> pixels;
    int width = 0;
    int height = 0;

    // The GTK thread's alone: what GTK has been told.
    GtkWidget* widget = nullptr;
    bool mapped = false;
    // The iconified state we asked for, or that the desktop reported last.
    bool iconified = false;
    bool above = false;
    bool taskbar = true;
    RECT placed{};
    // A move we asked for: configure events of older places are stale until it arrives.
    bool expectMove = false;
    POINT expected{};
    // The window manager has been moving the window with the pointer since the last press.
    bool dragged = false;
    bool titled = false;
    std::string title;
    HICON icon = nullptr;
    HWND transientFor = nullptr;
};

enum class Phase { NotStarted, Starting, Running, Failed };

// The pointer as the GTK thread last saw it, for handing a drag to the window manager.
struct PointerState {
    bool leftHeld = false;
    bool dragStarted = false;
    guint button = 0;
    guint32 time = GDK_CURRENT_TIME;
    int pressRootX = 0;
    int pressRootY = 0;
};

// Everything the desktop backend keeps, in one place.
struct GtkState {
    std::mutex mutex;
    // Under mutex.
    Phase phase = Phase::NotStarted;
    std::shared_ptr<MessageQueue> gtkQueue;
    std::unordered_map<HWND, std::shared_ptr<TopLevel>> windows;
    std::deque<std::function<void()>> jobs;
    int wakeFd = -1;

    // The GTK thread's queue, published once GTK runs, for the checks every Wake makes.
    std::atomic<MessageQueue*> queue{nullptr};
    // Set once when the backend is made.
    SIZE screen{};

    // The GTK thread's alone.
    PointerState pointer;
    std::vector<std::pair<HWND, POINT>> desktopMoves;
};

GtkState& Gtk() {
    // Never destroyed, as the window layer's own state.
    static GtkState* state = new GtkState;
    return *state;
}

bool OnGtkThread() {
    return Gtk().queue.load(std::memory_order_acquire) == ThreadQueue().get();
}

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

void RunJobs() {
    GtkState& s = Gtk();
    std::deque<std::function<void()>> jobs;
    {
        std::lock_guard lock(s.mutex);
        jobs.swap(s.jobs);
    }
    for (auto& job : jobs) {
        job();
    }
}

// Runs job on the GTK thread: now when called there, else at its next turn.
void OnGtk(std::function<void()> job) {
    if (OnGtkThread()) {
        job();
        return;
    }
    GtkState& s = Gtk();
    std::lock_guard lock(s.mutex);
    if (s.phase == Phase::Failed) {
        return;
    }
    s.jobs.push_back(std::move(job));
    if (s.wakeFd >= 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(s.wakeFd, &one, sizeof one);
    }
}

gboolean OnWakeFd(gint fd, GIOCondition, gpointer) {
    std::uint64_t count;
    [[maybe_unused]] ssize_t n = ::read(fd, &count, sizeof count);
    RunJobs();
    return G_SOURCE_CONTINUE;
}

// The window layer's screen position of a point given relative to the window on the desktop.
// The layer's own rectangle is the reference, so its hit testing agrees with what the user
// points at even while the desktop's idea of the place is still on its way.
POINT ToLayer(HWND hwnd, double x, double y) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return POINT{r.left + static_cast<LONG>(x), r.top + static_cast<LONG>(y)};
}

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

gboolean OnMotion(GtkWidget*, GdkEventMotion* e, gpointer data) {
    HWND hwnd = static_cast<HWND>(data);
    Gtk().pointer.time = e->time;
    POINT p = ToLayer(hwnd, e->x, e->y);
    InjectMouse(Mouse::Move, p.x, p.y);
    return TRUE;
}

gboolean OnButton(GtkWidget*, GdkEventButton* e, gpointer data) {
    if (e->button != GDK_BUTTON_PRIMARY ||
        (e->type != GDK_BUTTON_PRESS && e->type != GDK_BUTTON_RELEASE)) {
        return TRUE;
    }
    HWND hwnd = static_cast<HWND>(data);
    PointerState& pointer = Gtk().pointer;
    pointer.time = e->time;
    bool down = e->type == GDK_BUTTON_PRESS;
    pointer.leftHeld = down;
    if (down) {
        if (auto t = FindTopLevel(hwnd)) {
            t->dragged = false;
        }
        pointer.dragStarted = false;
        pointer.button = e->button;
        pointer.pressRootX = static_cast<int>(e->x_root);
        pointer.pressRootY = static_cast<int>(e->y_root);
    }
    POINT p = ToLayer(hwnd, e->x, e->y);
    InjectMouse(down ? Mouse::LeftDown : Mouse::LeftUp, p.x, p.y);
    return TRUE;
}

gboolean OnCrossing(GtkWidget*, GdkEventCrossing* e, gpointer data) {
    HWND hwnd = static_cast<HWND>(data);
    Gtk().pointer.time = e->time;
    if (e->detail == GDK_NOTIFY_INFERIOR) {
        return TRUE;
    }
    POINT p = ToLayer(hwnd, e->x, e->y);
    InjectMouse(e->type == GDK_ENTER_NOTIFY ? Mouse::Move : Mouse::Outside, p.x, p.y);
    return TRUE;
}

WPARAM VirtualKey(guint keyval) {
    switch (keyval) {
    case GDK_KEY_Escape:
        return VK_ESCAPE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
        return VK_RETURN;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R:
        return VK_SHIFT;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R:
        return VK_CONTROL;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
    case GDK_KEY_Meta_L:
    case GDK_KEY_Meta_R:
        return VK_MENU;
    case GDK_KEY_Tab:
        return 0x09;
    case GDK_KEY_space:
        return 0x20;
    }
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) {
        return 0x70 + (keyval - GDK_KEY_F1);
    }
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) {
        return 'A' + (keyval - GDK_KEY_a);
    }
    if ((keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) ||
        (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9)) {
        return keyval;
    }
    return 0;
}

gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer) {
    if (WPARAM vk = VirtualKey(e->keyval)) {
        InjectKey(vk, e->type == GDK_KEY_PRESS);
    }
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
    g_signal_connect(widget, "motion-notify-event", G_CALLBACK(OnMotion), data);
    g_signal_connect(widget, "button-press-event", G_CALLBACK(OnButton), data);
    g_signal_connect(widget, "button-release-event", G_CALLBACK(OnButton), data);
    g_signal_connect(widget, "enter-notify-event", G_CALLBACK(OnCrossing), data);
    g_signal_connect(widget, "leave-notify-event", G_CALLBACK(OnCrossing), data);
    g_signal_connect(widget, "key-press-event", G_CALLBACK(OnKey), data);
    g_signal_connect(widget, "key-release-event", G_CALLBACK(OnKey), data);
    g_signal_connect(widget, "window-state-event", G_CALLBACK(OnWindowState), data);
    g_signal_connect(widget, "configure-event", G_CALLBACK(OnConfigure), data);
    g_signal_connect(widget, "delete-event", G_CALLBACK(OnDelete), data);
    return widget;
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

// One open message box, owned by its GTK dialog.
struct Box {
    UINT type = 0;
    std::function<void(int)> finish;
    bool finished = false;
};

struct BoxButton {
    const char* label; // UTF-8
    int answer;
};

// The buttons of a box, in the platform's order, with the platform's Chinese labels.
std::vector<BoxButton> BoxButtons(UINT type) {
    const char* ok = reinterpret_cast<const char*>(u8"确定");
    const char* cancel = reinterpret_cast<const char*>(u8"取消");
    const char* yes = reinterpret_cast<const char*>(u8"是");
    const char* no = reinterpret_cast<const char*>(u8"否");
    const char* retry = reinterpret_cast<const char*>(u8"重试");
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {{ok, IDOK}, {cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
        return {{reinterpret_cast<const char*>(u8"中止"), IDABORT},
                {retry, IDRETRY},
                {reinterpret_cast<const char*>(u8"忽略"), IDIGNORE}};
    case MB_YESNOCANCEL:
        return {{yes, IDYES}, {no, IDNO}, {cancel, IDCANCEL}};
    case MB_YESNO:
        return {{yes, IDYES}, {no, IDNO}};
    case MB_RETRYCANCEL:
        return {{retry, IDRETRY}, {cancel, IDCANCEL}};
    default:
        return {{ok, IDOK}};
    }
}

// What closing the box without a button answers (Esc, the window manager's close): Cancel
// where there is one, OK for a box with OK alone, and nothing for the others, which stay.
int CloseAnswer(UINT type) {
    for (const BoxButton& b : BoxButtons(type)) {
        if (b.answer == IDCANCEL) {
            return IDCANCEL;
        }
    }
    return (type & MB_TYPEMASK) == MB_OK ? IDOK : 0;
}

// The platform shows the type's icon beside the text, as GTK's message dialogs no longer do.
const char* BoxIcon(UINT type) {
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
        return "dialog-error";
    case MB_ICONQUESTION:
        return "dialog-question";
    case MB_ICONEXCLAMATION:
        return "dialog-warning";
    case MB_ICONINFORMATION:
        return "dialog-information";
    default:
        return nullptr;
    }
}

GtkMessageType BoxKind(UINT type) {
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
        return GTK_MESSAGE_ERROR;
    case MB_ICONQUESTION:
        return GTK_MESSAGE_QUESTION;
    case MB_ICONEXCLAMATION:
        return GTK_MESSAGE_WARNING;
    case MB_ICONINFORMATION:
        return GTK_MESSAGE_INFO;
    default:
        return GTK_MESSAGE_OTHER;
    }
}

void OnBoxResponse(GtkDialog* dialog, gint response, gpointer data) {
    Box* box = static_cast<Box*>(data);
    int answer = response > 0 ? response : CloseAnswer(box->type);
    if (answer == 0 || box->finished) {
        return;
    }
    box->finished = true;
    box->finish(answer);
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// The dialog answers its own close by a response (or by nothing); it is never just destroyed.
gboolean OnBoxDelete(GtkWidget*, GdkEvent*, gpointer) {
    return TRUE;
}

// Destroyed without an answer: its owner went away.
void OnBoxDestroy(GtkWidget*, gpointer data) {
    Box* box = static_cast<Box*>(data);
    if (!box->finished) {
        box->finished = true;
        box->finish(0);
    }
}

void FreeBox(gpointer data, GClosure*) {
    delete static_cast<Box*>(data);
}

// Shows a box on the GTK thread and returns at once; finish gets the answer.
void OpenBox(HWND owner, const std::string& text, const std::string& caption, UINT type,
             std::function<void(int)> finish) {
    auto ownerWindow = owner ? FindTopLevel(owner) : nullptr;
    GtkWindow* parent =
        ownerWindow && ownerWindow->widget ? GTK_WINDOW(ownerWindow->widget) : nullptr;
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), BoxKind(type),
        GTK_BUTTONS_NONE, "%s", ShownText(text).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), ShownText(caption).c_str());
    GtkWidget* row =
        gtk_widget_get_parent(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog)));
    if (const char* icon = BoxIcon(type); icon && GTK_IS_BOX(row)) {
        GtkWidget* image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG);
        gtk_widget_set_valign(image, GTK_ALIGN_START);
        gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
        gtk_box_reorder_child(GTK_BOX(row), image, 0);
        gtk_widget_show(image);
    }
    std::vector<BoxButton> buttons = BoxButtons(type);
    for (const BoxButton& b : buttons) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), b.label, b.answer);
    }
    // The first button is the default and has the focus, so Enter answers it.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), buttons.front().answer);
    gtk_widget_grab_focus(
        gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), buttons.front().answer));
    if (CloseAnswer(type) == 0) {
        gtk_window_set_deletable(GTK_WINDOW(dialog), FALSE);
    }
    // A box stays above its owner, also when the owner stays above everything else.
    if (ownerWindow && ownerWindow->above) {
        gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    }
    gtk_window_set_position(GTK_WINDOW(dialog),
                            parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    Box* box = new Box{type, std::move(finish)};
    g_signal_connect_data(dialog, "response", G_CALLBACK(OnBoxResponse), box, FreeBox,
                          GConnectFlags(0));
    g_signal_connect(dialog, "delete-event", G_CALLBACK(OnBoxDelete), nullptr);
    g_signal_connect(dialog, "destroy", G_CALLBACK(OnBoxDestroy), box);
    gtk_window_present(GTK_WINDOW(dialog));
}

bool StartGtk() {
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        WriteErrorLine("cannot open the display: windows stay hidden");
        return false;
    }
    GdkDisplay* display = gdk_display_get_default();
    // One screen pixel per pixel of ours, whatever the desktop's scale.
    gdk_x11_display_set_window_scale(display, 1);
    int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) {
        WriteErrorLine("cannot make the desktop loop's wake-up: windows stay hidden");
        return false;
    }
    g_unix_fd_add(fd, G_IO_IN, OnWakeFd, nullptr);
    GtkState& s = Gtk();
    std::lock_guard lock(s.mutex);
    s.wakeFd = fd;
    return true;
}

// Whether GTK runs on the calling thread; the first thread to ask gets it.
bool GtkHere() {
    GtkState& s = Gtk();
    auto me = ThreadQueue();
    {
        std::lock_guard lock(s.mutex);
        if (s.phase != Phase::NotStarted) {
            return s.phase == Phase::Running && s.gtkQueue == me;
        }
        s.phase = Phase::Starting;
    }
    bool ok = StartGtk();
    {
        std::lock_guard lock(s.mutex);
        s.phase = ok ? Phase::Running : Phase::Failed;
        if (ok) {
            s.gtkQueue = me;
            s.queue.store(me.get(), std::memory_order_release);
        } else {
            s.jobs.clear();
        }
    }
    if (ok) {
        RunJobs();
    }
    return ok;
}

// Whether GTK runs on a thread that still takes its work.
bool GtkListening() {
    std::shared_ptr<MessageQueue> q;
    {
        GtkState& s = Gtk();
        std::lock_guard lock(s.mutex);
        if (s.phase != Phase::Running) {
            return false;
        }
        q = s.gtkQueue;
    }
    return QueueListening(q);
}

class GtkBackend final : public Backend {
public:
    const char* Name() const override { return "gtk"; }
    SIZE ScreenSize() const override { return Gtk().screen; }

    void Pump(MessageQueue& queue) override {
        if (&queue != Gtk().queue.load(std::memory_order_acquire)) {
            return;
        }
        // Bounded, so a flood of desktop events cannot starve the caller's own messages.
        for (int i = 0; i < 256 && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
        RunJobs();
        ApplyDesktopMoves();
    }

    void Wait(MessageQueue& queue, std::unique_lock<std::mutex>& lock) override {
        if (&queue != Gtk().queue.load(std::memory_order_acquire)) {
            SleepOnQueue(queue, lock);
            return;
        }
        // Wake writes the eventfd, which stays readable until the loop has read it, so a wake
        // between the unlock and the poll is not lost.
        lock.unlock();
        g_main_context_iteration(nullptr, TRUE);
        lock.lock();
    }

    void Wake(MessageQueue& queue) override {
        WakeQueueSleepers(queue);
        GtkState& s = Gtk();
        if (&queue == s.queue.load(std::memory_order_acquire)) {
            std::uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(s.wakeFd, &one, sizeof one);
        }
    }

    void Shown(HWND hwnd) override {
        GtkHere();
        OnGtk([hwnd] { Sync(hwnd); });
    }
    void Hidden(HWND hwnd) override {
        OnGtk([hwnd] { Sync(hwnd); });
    }
    void Destroying(HWND hwnd) override {
        OnGtk([hwnd] { ForgetTopLevel(hwnd); });
    }

    void Present(HWND hwnd) override {
        TopLevelView window;
        if (!ReadTopLevel(hwnd, window)) {
            return;
        }
        // Called on the window's own thread, the only one that paints into its surface.
        PixelView view = BitmapPixels(window.surface);
        {
            GtkState& s = Gtk();
            std::lock_guard lock(s.mutex);
            if (s.phase == Phase::Failed) {
                return;
            }
            auto& slot = s.windows[hwnd];
            if (!slot) {
                slot = std::make_shared<TopLevel>();
            }
            slot->pixels.assign(view.pixels,
                                view.pixels + static_cast<std::size_t>(view.width) * view.height);
            slot->width = view.width;
            slot->height = view.height;
        }
        OnGtk([hwnd] { Sync(hwnd); });
    }

    int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption,
                       UINT type) override {
        if (GtkHere()) {
            // GTK's own thread: the box runs a modal loop of this thread's messages, in which
            // GTK's loop turns while the thread waits.
            struct Answer {
                bool done = false;
                int value = 0;
            };
            auto answer = std::make_shared<Answer>();
            std::weak_ptr<MessageQueue> queue = ThreadQueue();
            OpenBox(owner, text, caption, type, [answer, queue](int value) {
                answer->done = true;
                answer->value = value;
                if (auto q = queue.lock()) {
                    NudgeQueue(q);
                }
            });
            ModalLoopScope modal;
            while (!answer->done) {
                MSG m;
                if (!GetMessageA(&m, nullptr, 0, 0)) {
                    PostQuitMessage(static_cast<int>(m.wParam));
                    break;
                }
                TranslateMessage(&m);
                DispatchMessageA(&m);
            }
            return answer->value;
        }
        if (!GtkListening()) {
            WriteErrorLine("no desktop thread shows message boxes: answered at once");
            return FirstButton(type);
        }
        // Another thread: GTK's thread shows the box, and this one waits for the answer,
        // handling what is sent to it meanwhile.
        return static_cast<int>(AwaitCompletion([&](std::function<void(LRESULT)> done) {
            OnGtk([owner, text, caption, type, done] {
                OpenBox(owner, text, caption, type, [done](int value) { done(value); });
            });
        }));
    }

    bool MoveWithPointer(HWND hwnd) override {
        if (!OnGtkThread()) {
            return false;
        }
        auto t = FindTopLevel(hwnd);
        PointerState& pointer = Gtk().pointer;
        if (!t || !t->widget || !t->mapped || !pointer.leftHeld) {
            return false;
        }
        if (pointer.dragStarted) {
            return true;
        }
        // A release already on its way means there is nothing left to drag.
        GdkWindow* window = gtk_widget_get_window(t->widget);
        GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
        GdkModifierType mask{};
        gdk_window_get_device_position(window, gdk_seat_get_pointer(seat), nullptr, nullptr, &mask);
        if (!(mask & GDK_BUTTON1_MASK)) {
            return false;
        }
        pointer.dragStarted = true;
        t->expectMove = false;
        t->dragged = true;
        gtk_window_begin_move_drag(GTK_WINDOW(t->widget), static_cast<gint>(pointer.button),
                                   pointer.pressRootX, pointer.pressRootY, pointer.time);
        gdk_display_flush(gdk_window_get_display(window));
        return true;
    }
};

} // namespace

std::unique_ptr<Backend> MakeGtkBackend() {
    // A connection of its own, closed at once: the size is needed before any thread owns GTK,
    // and this tells whether the display is there at all.
    ::Display* probe = XOpenDisplay(nullptr);
    if (!probe) {
        return nullptr;
    }
    int screen = DefaultScreen(probe);
    Gtk().screen = SIZE{DisplayWidth(probe, screen), DisplayHeight(probe, screen)};
    XCloseDisplay(probe);
    return std::make_unique<GtkBackend>();
}

} // namespace pv
