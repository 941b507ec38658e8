/*
 * Finds windows and injects pointer and key events over one XCB connection, which the constructor
 * opens and the destructor closes. Each injecting method sends its XTEST requests and then calls
 * Sync, so the server has handled them before the method returns. WindowOrigin gives screen
 * coordinates in the same root window that MoveTo uses. The methods that send requests need a live
 * connection, so Connected is to be checked first.
 */
#include "XTestInput.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// XCB hands replies over as malloc'd memory, so they are released with free and not delete.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> Owned(T *pReply)
{
    return Reply<T>(pReply, &std::free);
}

std::string WindowName(xcb_connection_t *pConnection, xcb_window_t iWindow)
{
    // The length limit counts four-byte units, so up to 4096 bytes of the title are fetched.
    const auto pReply = Owned(xcb_get_property_reply(
        pConnection, xcb_get_property(pConnection, 0, iWindow, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
        nullptr));
    if (!pReply)
        return {};
    return std::string(static_cast<const char *>(xcb_get_property_value(pReply.get())),
                       static_cast<size_t>(xcb_get_property_value_length(pReply.get())));
}

} // namespace

XTestInput::XTestInput(const std::string &strDisplay)
{
    m_pConnection = xcb_connect(strDisplay.c_str(), nullptr);
    if (xcb_connection_has_error(m_pConnection)) {
        // XCB returns a connection object even when connecting failed, and it must still be
        // released.
        xcb_disconnect(m_pConnection);
        m_pConnection = nullptr;
        return;
    }
    m_iRoot = xcb_setup_roots_iterator(xcb_get_setup(m_pConnection)).data->root;
}

XTestInput::~XTestInput()
{
    if (m_pConnection != nullptr)
        xcb_disconnect(m_pConnection);
}

bool XTestInput::Connected() const
{
    return m_pConnection != nullptr;
}

std::optional<std::pair<int, int>> XTestInput::WindowOrigin(const std::string &strTitle)
{
    // A window manager would put the client's window inside a frame of its own, so the whole
    // tree is searched.
    std::vector<xcb_window_t> aWindows = {m_iRoot};
    // A depth-first search with the vector as its stack: a window is taken from the back and its
    // children are put there.
    while (!aWindows.empty()) {
        const xcb_window_t iWindow = aWindows.back();
        aWindows.pop_back();
        if (iWindow != m_iRoot && WindowName(m_pConnection, iWindow) == strTitle) {
            const auto pAttributes = Owned(xcb_get_window_attributes_reply(
                m_pConnection, xcb_get_window_attributes(m_pConnection, iWindow), nullptr));
            // A window with the right title that is not viewable is passed over, and the search
            // goes on for another of that title.
            if (!pAttributes || pAttributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            // The window's own point (0, 0) expressed in root coordinates, which includes the
            // offsets of all its ancestors.
            const auto pAt = Owned(xcb_translate_coordinates_reply(
                m_pConnection, xcb_translate_coordinates(m_pConnection, iWindow, m_iRoot, 0, 0), nullptr));
            if (pAt)
                return std::make_pair(int{pAt->dst_x}, int{pAt->dst_y});
            continue;
        }
        const auto pTree = Owned(xcb_query_tree_reply(m_pConnection, xcb_query_tree(m_pConnection, iWindow), nullptr));
        // A window can vanish between being listed and being queried; it then gives no reply and
        // is skipped.
        if (!pTree)
            continue;
        const xcb_window_t *pChildren = xcb_query_tree_children(pTree.get());
        aWindows.insert(aWindows.end(), pChildren, pChildren + xcb_query_tree_children_length(pTree.get()));
    }
    return std::nullopt;
}

void XTestInput::MoveTo(int iX, int iY)
{
    // The detail 0 makes the motion absolute, so iX and iY are positions in the root window and
    // not offsets.
    xcb_test_fake_input(m_pConnection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_iRoot, static_cast<int16_t>(iX),
                        static_cast<int16_t>(iY), 0);
    Sync();
}

void XTestInput::Press(int iButton)
{
    xcb_test_fake_input(m_pConnection, XCB_BUTTON_PRESS, static_cast<uint8_t>(iButton), XCB_CURRENT_TIME, XCB_NONE, 0,
                        0, 0);
    Sync();
}

void XTestInput::Release(int iButton)
{
    xcb_test_fake_input(m_pConnection, XCB_BUTTON_RELEASE, static_cast<uint8_t>(iButton), XCB_CURRENT_TIME, XCB_NONE, 0,
                        0, 0);
    Sync();
}

void XTestInput::Type(char cKey)
{
    // Digits and lower-case letters are their own keysyms.
    const uint8_t iCode = KeyCode(static_cast<unsigned char>(cKey));
    xcb_test_fake_input(m_pConnection, XCB_KEY_PRESS, iCode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(m_pConnection, XCB_KEY_RELEASE, iCode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    Sync();
}

void XTestInput::Sync()
{
    // The server handles a connection's requests in order, so the reply to this harmless query
    // shows that the earlier ones are done. The focus itself is not used.
    const auto pReply = Owned(xcb_get_input_focus_reply(m_pConnection, xcb_get_input_focus(m_pConnection), nullptr));
    static_cast<void>(pReply);
}

uint8_t XTestInput::KeyCode(uint32_t iKeySym)
{
    const xcb_setup_t *pSetup = xcb_get_setup(m_pConnection);
    const uint8_t iFirst = pSetup->min_keycode;
    // X key codes lie between 8 and 255, so the count is at most 248 and fits the type.
    const auto iCount = static_cast<uint8_t>(pSetup->max_keycode - iFirst + 1);
    const auto pMap = Owned(xcb_get_keyboard_mapping_reply(
        m_pConnection, xcb_get_keyboard_mapping(m_pConnection, iFirst, iCount), nullptr));
    if (!pMap)
        return 0;
    const xcb_keysym_t *pSyms = xcb_get_keyboard_mapping_keysyms(pMap.get());
    const int iPerCode = pMap->keysyms_per_keycode;
    // The keysyms lie in rows of iPerCode for each key code. With iFirst 8 and 7 keysyms per code,
    // a match at index 14 is row 2, hence key code 10. The lowest matching code wins, and 0 means
    // that none matched.
    for (int iCode = 0; iCode < iCount; ++iCode)
        for (int i = 0; i < iPerCode; ++i)
            if (pSyms[iCode * iPerCode + i] == iKeySym)
                return static_cast<uint8_t>(iFirst + iCode);
    return 0;
}
