#pragma once
// The program's pictures, drawn in code: window icon, the empty-mailbox and
// full-mailbox icons, the password dialogs' icons and the about box's
// pictures. Sizes are in pixels.

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <vector>

namespace ui::icons {

QPixmap AppPicture(int size);
QImage AppImage(int size);  // the same, drawn on an image: any thread may call it
// The title bar's and task bar's sizes of AppPicture: every size is drawn
// and sent to the window manager before the window maps; launchers and
// switchers take larger ones from the installed desktop icons.
inline constexpr int kAppIconSizes[] = {16, 32, 48};
std::vector<QImage> AppIconImages();              // any thread
QIcon IconOf(const std::vector<QImage>& images);  // the GUI thread
QIcon AppIcon();
QPixmap NoMailPicture();        // 32 by 32
QPixmap MailPicture();          // 32 by 32
QPixmap LockPicture(int size);  // size by size
QPixmap KeyPicture(int size);
QPixmap LetterPicture(int width, int height);   // a sealed letter, upright
QPixmap FeatherPicture(int width, int height);  // a kestrel's tail feather
// The menu bar's button for menus that do not fit: two chevrons pointing
// right, in `colour`.
QIcon MoreMenusIcon(const QColor& colour);

}  // namespace ui::icons
