/*
 * Connects to the display, walks the direct children of the root window and sends a close request
 * to each one that carries the process id and is viewable. Each query waits for its reply before
 * the next step, so the calls are slow but strictly ordered. The windows are only asked: the
 * process may well still be running when the count is returned.
 */
#include "x11_close.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// XCB allocates replies and errors with malloc and leaves it to the caller to free them.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  Reply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(
          connection,
          xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
      &std::free);
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

bool belongsTo(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t pidAtom,
               qint64 processId) {
  Reply<xcb_get_property_reply_t> pid(
      xcb_get_property_reply(
          connection, xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1),
          nullptr),
      &std::free);
  // A window without the property gives a reply of length 0, not a null one; 4 bytes is the single
  // 32-bit value read below.
  if (!pid || xcb_get_property_value_length(pid.get()) != 4) {
    return false;
  }
  Reply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window),
                                      nullptr),
      &std::free);
  return *static_cast<uint32_t*>(xcb_get_property_value(pid.get())) == processId && attributes &&
         attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

}  // namespace

int closeWindowsOf(qint64 processId, const QString& display) {
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
      xcb_connect(display.toLatin1().constData(), nullptr), &xcb_disconnect);
  // xcb_connect returns an object even when it fails, so the error state is tested, not the
  // pointer.
  if (xcb_connection_has_error(connection.get())) {
    return 0;
  }
  xcb_connection_t* c = connection.get();
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");
  const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
  const xcb_atom_t deleteWindow = atom(c, "WM_DELETE_WINDOW");

  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr),
                                     &std::free);
  if (!tree) {
    return 0;
  }
  // Points into the reply's own memory, so tree has to outlive the loop.
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  int asked = 0;
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    if (!belongsTo(c, children[i], pidAtom, processId)) {
      continue;
    }
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = children[i];
    event.type = protocols;
    event.data.data32[0] = deleteWindow;
    event.data.data32[1] = XCB_CURRENT_TIME;
    // Checked, so that the server has handled the request before the
    // connection goes: a server that sees the hang-up first drops the
    // requests still unread, and the window is never asked.
    Reply<xcb_generic_error_t> error(
        xcb_request_check(c, xcb_send_event_checked(c, 0, children[i], XCB_EVENT_MASK_NO_EVENT,
                                                    reinterpret_cast<const char*>(&event))),
        &std::free);
    // A null error means the server accepted the event; a window destroyed since the tree was
    // queried gives an error and is not counted.
    if (!error) {
      ++asked;
    }
  }
  return asked;
}
