// Every message box of the program goes through here, so that tests can see and answer them.
#pragma once

#include <QString>
#include <functional>

class QWidget;

enum class MessageIcon { None, Information, Warning, Stop, Question };
enum class MessageButtons { Ok, OkCancel, YesNo, SaveDiscardCancel };
enum class MessageResult { Ok, Cancel, Yes, No, Save, Discard };

struct MessageRequest {
    QString text;
    QString caption;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
};

class MessageBoxService {
  public:
    using Responder = std::function<MessageResult(const MessageRequest&)>;

    static MessageResult Show(const MessageRequest& request, QWidget* owner = nullptr);
    // A responder answers instead of a modal box; an empty one restores the real box.
    static void SetResponder(Responder responder);
};

// The caption most messages carry: the application's title.
QString AppTitle();
