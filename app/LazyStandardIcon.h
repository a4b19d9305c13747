// A style's standard icon that is made when it is first drawn or measured. The style decodes
// its pictures of every size when it makes an icon, the dearest step of building the main
// window, and none of it is needed before the window is on screen.
#pragma once

#include <QIcon>
#include <QStyle>

class QWidget;

// The icon `owner`'s style gives for `which` (the application's style once `owner` is gone).
QIcon LazyStandardIcon(const QWidget* owner, QStyle::StandardPixmap which);
