#pragma once

#include <cstdint>
#include <vector>

struct xcb_connection_t;

// Another application on the same X server, on its own connection: it can take the
// keyboard focus with a window of its own and grab key combinations first.
class SecondX11Client {
public:
    SecondX11Client();
    ~SecondX11Client();
    SecondX11Client(const SecondX11Client &) = delete;
    SecondX11Client &operator=(const SecondX11Client &) = delete;

    bool isConnected() const { return m_connection != nullptr; }
    // Maps a window and gives it the keyboard focus; true once the server says it has it.
    bool takeFocus();
    // A passive grab of `keycode` with `modifiers` on the root window; false when the
    // server refuses it (another client holds it).
    bool grab(uint8_t keycode, uint16_t modifiers);
    void ungrabAll();

private:
    xcb_connection_t *m_connection = nullptr;
    uint32_t m_root = 0;
    uint32_t m_window = 0;
    struct Held {
        uint8_t keycode;
        uint16_t modifiers;
    };
    std::vector<Held> m_held;
};
