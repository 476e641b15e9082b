#include "platform/win32/backend/gtk/gtk_internal.h"

#include "platform/win32/backend/headless/headless.h"
#include "platform/win32/user/message_box.h"
#include "platform/win32/user/present.h"

// Message boxes as GTK message dialogs, modal to their owner's desktop window, with the
// platform's buttons, labels and icons.
namespace pv::desktop {

namespace {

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

} // namespace

int ShowDesktopMessageBox(HWND owner, const std::string& text, const std::string& caption,
                          UINT type) {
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

} // namespace pv::desktop
