/*
 * Finds other programs' X11 windows by title and raises them, and starts a window of this program
 * minimised. Everything goes over the connection Qt already holds; where Qt does not run on xcb
 * there is none, and finding and raising report failure. FindX11Window yields the window id that
 * RaiseX11Window takes.
 */
#include "platform/qt/x11_windows.h"

#include <QGuiApplication>
#include <QWidget>
#include <QEvent>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace platform::qt {
namespace {

// The caller owns an xcb reply and must release it with free().
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Qt owns the connection, so it must not be closed here. Null on platforms other than xcb.
xcb_connection_t* Connection() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    return nullptr;
  }
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_window_t Root(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

// The 0 asks the server to create a name it does not know yet, so XCB_ATOM_NONE means that the
// request failed.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  Reply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
      &std::free);
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The length counts 32-bit units: 1024 of them read at most 4096 bytes.
std::optional<std::string> Property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
  Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 1024), nullptr), &std::free);
  if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8) {
    return std::nullopt;
  }
  const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
  return std::string(data, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

// The UTF-8 title, else the Latin-1 WM_NAME converted.
std::optional<std::string> Title(xcb_connection_t* c, xcb_window_t w) {
  if (auto name = Property(c, w, Atom(c, "_NET_WM_NAME"), Atom(c, "UTF8_STRING"))) {
    return name;
  }
  if (auto name = Property(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING)) {
    return QString::fromLatin1(name->data(), static_cast<qsizetype>(name->size())).toStdString();
  }
  return std::nullopt;
}

std::vector<xcb_window_t> Children(xcb_connection_t* c, xcb_window_t w) {
  Reply<xcb_query_tree_reply_t> reply(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr), &std::free);
  if (!reply) {
    return {};
  }
  const xcb_window_t* first = xcb_query_tree_children(reply.get());
  return {first, first + xcb_query_tree_children_length(reply.get())};
}

// The window manager's client list; without one, the root's children and
// theirs (a window manager's frames hold the clients one level down).
std::vector<xcb_window_t> TopLevels(xcb_connection_t* c) {
  const xcb_window_t root = Root(c);
  Reply<xcb_get_property_reply_t> list(
      xcb_get_property_reply(c, xcb_get_property(c, 0, root, Atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 4096),
                             nullptr),
      &std::free);
  if (list && list->type == XCB_ATOM_WINDOW && list->format == 32) {
    const auto* first = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
    // The value length is in bytes: 40 bytes are ten window ids.
    return {first, first + xcb_get_property_value_length(list.get()) / 4};
  }
  std::vector<xcb_window_t> windows;
  for (xcb_window_t child : Children(c, root)) {
    windows.push_back(child);
    for (xcb_window_t grandchild : Children(c, child)) {
      windows.push_back(grandchild);
    }
  }
  return windows;
}

}  // namespace

std::optional<std::uint32_t> FindX11Window(const std::string& utf8_title) {
  xcb_connection_t* c = Connection();
  if (c == nullptr) {
    return std::nullopt;
  }
  for (xcb_window_t w : TopLevels(c)) {
    // Exact match, and the first one wins. A window without a title, or one closed since the list
    // was read, gives no value and so equals no title, not even an empty one.
    if (Title(c, w) == utf8_title) {
      return w;
    }
  }
  return std::nullopt;
}

bool RaiseX11Window(std::uint32_t window) {
  xcb_connection_t* c = Connection();
  if (c == nullptr) {
    return false;
  }
  // An iconified window is usually unmapped, and stacking it higher would not show it.
  xcb_map_window(c, window);
  const uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);

  // A window manager may ignore a plain restacking, so it is also asked to activate the window.
  // Such requests go to the root window, with the masks a window manager listens on.
  xcb_client_message_event_t activate{};
  activate.response_type = XCB_CLIENT_MESSAGE;
  activate.format = 32;
  activate.window = window;
  activate.type = Atom(c, "_NET_ACTIVE_WINDOW");
  activate.data.data32[0] = 1;  // from an application
  activate.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(c, 0, Root(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&activate));
  // True means the requests were written out, not that the window came to the front.
  return xcb_flush(c) > 0;
}

// xcb holds requests in a buffer until it is flushed.
void FlushWindowSystem() {
  if (xcb_connection_t* c = Connection()) {
    xcb_flush(c);
  }
}

namespace {

// Iconifies its window at the window's first exposure, then goes.
class IconifyWhenMapped : public QObject {
 public:
  // Being a child of the widget, the filter goes with it if no exposure ever comes, and widget_
  // stays valid as long as it is used.
  IconifyWhenMapped(QWidget& widget, QWindow& handle) : QObject(&widget), widget_(widget) {
    handle.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Qt also sends Expose when a window stops being visible, hence the second test.
    if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
      // Removed first, so that events caused by the state change do not come back here. The object
      // is still running its own method, so its deletion waits for the event loop.
      watched->removeEventFilter(this);
      widget_.setWindowState(widget_.windowState() | Qt::WindowMinimized);
      deleteLater();
    }
    // The window still has to handle the event itself.
    return false;
  }

 private:
  QWidget& widget_;
};

}  // namespace

void ShowMinimisedAtStart(QWidget& window) {
  if (Connection() == nullptr) {
    window.showMinimized();
    return;
  }
  (void)window.winId();
  // winId() has just created the native window, so the handle is there before show().
  QWindow* handle = window.windowHandle();
  if (handle == nullptr) {
    window.showMinimized();
    return;
  }
  // Installed before show(), or the first exposure could be missed.
  new IconifyWhenMapped(window, *handle);
  window.show();
}

}  // namespace platform::qt
