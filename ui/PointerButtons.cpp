/*
 * Asks the X server for the pointer's state in one blocking round trip, or takes Qt's own record
 * where there is no X11 connection.
 */
#include "PointerButtons.h"

#include <QGuiApplication>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <memory>

Qt::MouseButtons SystemPointerButtons()
{
    const auto *pX11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *pConnection = pX11 ? pX11->connection() : nullptr;
    if (!pConnection)
        return QGuiApplication::mouseButtons();
    // The button mask does not depend on the window asked about, so the first screen's root serves
    // for all.
    const xcb_window_t iRoot = xcb_setup_roots_iterator(xcb_get_setup(pConnection)).data->root;
    const std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> pReply(
        xcb_query_pointer_reply(pConnection, xcb_query_pointer(pConnection, iRoot), nullptr), &std::free);
    // A server that no longer answers cannot report a button held: count it as let go.
    if (!pReply)
        return Qt::NoButton;
    // X counts the middle button as 2 and the right as 3: masks 1 and 3 set give left and right.
    Qt::MouseButtons buttons;
    buttons.setFlag(Qt::LeftButton, pReply->mask & XCB_BUTTON_MASK_1);
    buttons.setFlag(Qt::MiddleButton, pReply->mask & XCB_BUTTON_MASK_2);
    buttons.setFlag(Qt::RightButton, pReply->mask & XCB_BUTTON_MASK_3);
    return buttons;
}
