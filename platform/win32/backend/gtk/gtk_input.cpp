/*
 * Translates GTK pointer, crossing and key events into the window layer's injected input, and
 * starts the window manager's move for a caption drag. ConnectInput hooks the handlers to a
 * widget, with the window handle as their data. The pointer handlers also record the latest event
 * time and the last left press in the shared pointer state, which BeginDesktopMove later needs to
 * hand the drag over.
 */
#include "platform/win32/backend/gtk/gtk_internal.h"

#include "platform/win32/user/window_input.h"

// The desktop's pointer and keys as the window layer's input, and a caption drag handed to
// the window manager.
namespace pv::desktop {

namespace {

// The window layer's screen position of a point given relative to the window on the desktop.
// The layer's own rectangle is the reference, so its hit testing agrees with what the user
// points at even while the desktop's idea of the place is still on its way.
POINT ToLayer(HWND hwnd, double x, double y) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    // The casts drop the fraction: with the window's left edge at 100, an x of 12.7 gives 112.
    return POINT{r.left + static_cast<LONG>(x), r.top + static_cast<LONG>(y)};
}

gboolean OnMotion(GtkWidget*, GdkEventMotion* e, gpointer data) {
    HWND hwnd = static_cast<HWND>(data);
    Gtk().pointer.time = e->time;
    POINT p = ToLayer(hwnd, e->x, e->y);
    InjectMouse(Mouse::Move, p.x, p.y);
    return TRUE;
}

gboolean OnButton(GtkWidget*, GdkEventButton* e, gpointer data) {
    // GDK reports a double click as an extra event besides the ordinary presses; dropping it here
    // keeps one LeftDown for each physical press.
    if (e->button != GDK_BUTTON_PRIMARY ||
        (e->type != GDK_BUTTON_PRESS && e->type != GDK_BUTTON_RELEASE)) {
        return TRUE;
    }
    HWND hwnd = static_cast<HWND>(data);
    PointerState& pointer = Gtk().pointer;
    pointer.time = e->time;
    bool down = e->type == GDK_BUTTON_PRESS;
    // The pointer state is brought up to date before InjectMouse, so a move that follows from this
    // press finds its button, position and time.
    pointer.leftHeld = down;
    if (down) {
        if (auto t = FindTopLevel(hwnd)) {
            t->dragged = false;
        }
        // A new press allows a new drag; until then BeginDesktopMove treats further requests as
        // part of the one already started.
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
    // The pointer only passed between the window and a child window inside it, so it has not
    // really left or entered.
    if (e->detail == GDK_NOTIFY_INFERIOR) {
        return TRUE;
    }
    POINT p = ToLayer(hwnd, e->x, e->y);
    // Entering counts as a move to the entry point; leaving is reported as Outside.
    InjectMouse(e->type == GDK_ENTER_NOTIFY ? Mouse::Move : Mouse::Outside, p.x, p.y);
    return TRUE;
}

// Gives 0 for a key without a translation, which OnKey drops. Keypad digits are among these, as
// their key values differ from those of the main row.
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
        // The F keys are consecutive on both sides, so F5 gives 0x70 + 4 = 0x74.
        return 0x70 + (keyval - GDK_KEY_F1);
    }
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) {
        // Both cases of a letter share one virtual key, the capital's code: 'c' gives 'A' + 2 =
        // 'C'.
        return 'A' + (keyval - GDK_KEY_a);
    }
    if ((keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) ||
        (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9)) {
        // For capitals and digits the GDK key value is already the ASCII code, which is also the
        // virtual key.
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

} // namespace

// The signals keep the bare handle and do not own it, so it must stay valid for as long as the
// widget can deliver events.
void ConnectInput(GtkWidget* widget, HWND hwnd) {
    gpointer data = hwnd;
    g_signal_connect(widget, "motion-notify-event", G_CALLBACK(OnMotion), data);
    g_signal_connect(widget, "button-press-event", G_CALLBACK(OnButton), data);
    g_signal_connect(widget, "button-release-event", G_CALLBACK(OnButton), data);
    g_signal_connect(widget, "enter-notify-event", G_CALLBACK(OnCrossing), data);
    g_signal_connect(widget, "leave-notify-event", G_CALLBACK(OnCrossing), data);
    g_signal_connect(widget, "key-press-event", G_CALLBACK(OnKey), data);
    g_signal_connect(widget, "key-release-event", G_CALLBACK(OnKey), data);
}

// False leaves the move to the window layer's own loop. That is the answer off the GTK thread, for
// a window not mapped, or when the left button is no longer held.
bool BeginDesktopMove(HWND hwnd) {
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
    // Asks the display for the button's present state, because leftHeld only changes once the
    // release event has been handled here.
    gdk_window_get_device_position(window, gdk_seat_get_pointer(seat), nullptr, nullptr, &mask);
    if (!(mask & GDK_BUTTON1_MASK)) {
        return false;
    }
    // Set before the move begins, so a repeated request during the same press returns true above
    // without starting a second one.
    pointer.dragStarted = true;
    t->expectMove = false;
    t->dragged = true;
    // The window manager gets the place of the original press, not the current pointer position,
    // so the distance moved since then is not lost.
    gtk_window_begin_move_drag(GTK_WINDOW(t->widget), static_cast<gint>(pointer.button),
                               pointer.pressRootX, pointer.pressRootY, pointer.time);
    // Sends the buffered request now instead of leaving it until GTK next flushes its connection.
    gdk_display_flush(gdk_window_get_display(window));
    return true;
}

} // namespace pv::desktop
