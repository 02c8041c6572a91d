// SPDX-License-Identifier: MIT
// A pointer and a keyboard for a headless wlroots compositor (sway), which
// has no input devices of its own: one virtual pointer and one virtual
// keyboard that live as long as this process, so that clients see a seat
// whose capabilities never change under them. Reads commands from standard
// input, one a line, and answers "ok" once the compositor has taken the
// events in (or "error ..."):
//
//   click X Y     left click at X,Y of the output layout (logical pixels)
//   key NAME      press and release a key: Tab, Return, space, Escape
//
// The two protocols are small and not in the system's wayland-protocols, so
// their interface tables are written out here.

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace {

// zwlr_virtual_pointer_v1 and its manager, version 1.
const wl_interface* kNoTypes[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
// Declared ahead of its definition because the type table below needs its address.
extern const wl_interface kVirtualPointer;
// One entry for each argument of the "?on" signature: the seat, an object that may be null, then
// the id of the new pointer.
const wl_interface* kCreatePointerTypes[2] = {&wl_seat_interface, &kVirtualPointer};
const wl_message kPointerManagerRequests[] = {
    {"create_virtual_pointer", "?on", kCreatePointerTypes},
    {"destroy", "", kNoTypes},
};
// After the name come the version, the number of requests and their table, then the same for
// events. The count must match the array.
const wl_interface kPointerManager = {"zwlr_virtual_pointer_manager_v1", 1, 2, kPointerManagerRequests, 0, nullptr};
// A request's place in this table is its opcode on the wire, so the order must not change and
// requests not used here must stay. The longest signature, "uuuuu", is why kNoTypes has five
// entries.
const wl_message kPointerRequests[] = {
    {"motion", "uff", kNoTypes},   {"motion_absolute", "uuuuu", kNoTypes},
    {"button", "uuu", kNoTypes},   {"axis", "uuf", kNoTypes},
    {"frame", "", kNoTypes},       {"axis_source", "u", kNoTypes},
    {"axis_stop", "uu", kNoTypes}, {"axis_discrete", "uufi", kNoTypes},
    {"destroy", "", kNoTypes},
};
const wl_interface kVirtualPointer = {"zwlr_virtual_pointer_v1", 1, 9, kPointerRequests, 0, nullptr};
// Indexes into kPointerRequests: motion is 0, motion_absolute 1, button 2, axis 3 and frame 4.
enum PointerRequest : uint32_t { kMotionAbsolute = 1, kButton = 2, kFrame = 4 };

// zwp_virtual_keyboard_v1 and its manager, version 1.
extern const wl_interface kVirtualKeyboard;
const wl_interface* kCreateKeyboardTypes[2] = {&wl_seat_interface, &kVirtualKeyboard};
const wl_message kKeyboardManagerRequests[] = {
    {"create_virtual_keyboard", "on", kCreateKeyboardTypes},
};
const wl_interface kKeyboardManager = {"zwp_virtual_keyboard_manager_v1", 1, 1, kKeyboardManagerRequests, 0, nullptr};
// The "h" in the keymap signature is a file descriptor, which travels beside the message instead
// of in it.
const wl_message kKeyboardRequests[] = {
    {"keymap", "uhu", kNoTypes},
    {"key", "uuu", kNoTypes},
    {"modifiers", "uuuu", kNoTypes},
    {"destroy", "", kNoTypes},
};
const wl_interface kVirtualKeyboard = {"zwp_virtual_keyboard_v1", 1, 4, kKeyboardRequests, 0, nullptr};
enum KeyboardRequest : uint32_t { kKeymap = 0, kKey = 1 };
constexpr uint32_t kKeymapFormatXkbV1 = 1;

// The values are Linux evdev codes, which lie 8 below the keycodes in an XKB keymap: Return is
// KEY_ENTER, 28 here and 36 there.
const std::map<std::string, uint32_t> kKeys = {
    {"Tab", KEY_TAB}, {"Return", KEY_ENTER}, {"space", KEY_SPACE}, {"Escape", KEY_ESC}, {"a", KEY_A},
};

// Filled by OnGlobal during the first roundtrip in main; a member still null after it was not
// offered.
struct Globals {
    wl_seat* seat = nullptr;
    wl_proxy* pointerManager = nullptr;
    wl_proxy* keyboardManager = nullptr;
};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    auto& g = *static_cast<Globals*>(data);
    // The first seat announced is kept. All three are bound at version 1, the version the tables
    // above describe.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !g.seat)
        g.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, kPointerManager.name) == 0)
        g.pointerManager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kPointerManager, 1));
    else if (std::strcmp(interface, kKeyboardManager.name) == 0)
        g.keyboardManager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kKeyboardManager, 1));
}

// Does nothing, but has to exist: libwayland aborts when an event arrives for a null listener
// entry.
void OnGlobalRemoved(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemoved};

uint32_t Now()
{
    using namespace std::chrono;
    // Cut to 32 bits as the protocol's timestamps are, so it wraps after about 49.7 days; only
    // differences carry meaning.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The default keymap (us), as the compositor is to read it.
bool SendKeymap(wl_proxy* keyboard)
{
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = context ? xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    bool sent = false;
    if (text) {
        // The terminating zero is counted in, as it is part of the text the compositor maps.
        const std::size_t size = std::strlen(text) + 1;
        const int fd = memfd_create("keymap", MFD_CLOEXEC);
        // A short write counts as failure, so that no truncated keymap is sent.
        if (fd >= 0 && write(fd, text, size) == static_cast<ssize_t>(size)) {
            // libwayland duplicates the descriptor while marshalling, which is why it can be
            // closed below before the request is flushed.
            wl_proxy_marshal_flags(keyboard, kKeymap, nullptr, 1, 0, kKeymapFormatXkbV1, fd,
                                   static_cast<uint32_t>(size));
            sent = true;
        }
        if (fd >= 0)
            close(fd);
        std::free(text);
    }
    // Both unref calls accept null, so a failure at any step above comes through here.
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return sent;
}

} // namespace

int main()
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::puts("error no compositor");
        return 1;
    }
    Globals g;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &g);
    // The registry's announcements are handled before this returns, so g can be judged right after
    // it.
    wl_display_roundtrip(display);
    if (!g.seat || !g.pointerManager || !g.keyboardManager) {
        std::puts("error the compositor offers no virtual pointer or keyboard");
        return 1;
    }
    // Opcode 0 creates the device. The trailing null stands in for the new object's id, which
    // libwayland fills in.
    auto* pointer = wl_proxy_marshal_flags(g.pointerManager, 0, &kVirtualPointer, 1, 0, g.seat, nullptr);
    auto* keyboard = wl_proxy_marshal_flags(g.keyboardManager, 0, &kVirtualKeyboard, 1, 0, g.seat, nullptr);
    // The keymap must go before any key request, which the protocol refuses without one. The
    // roundtrip brings back a compositor's refusal of either device.
    if (!SendKeymap(keyboard) || wl_display_roundtrip(display) < 0) {
        std::puts("error no keyboard");
        return 1;
    }
    std::puts("ok");
    // Standard output is fully buffered when it is a pipe, so without a flush the reader would
    // wait for an answer that never leaves.
    std::fflush(stdout);

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "click") {
            uint32_t x = 0;
            uint32_t y = 0;
            uint32_t width = 0;
            uint32_t height = 0;
            // Four numbers are read: the point, then the width and height it is measured against.
            // "click 960 540 1920 1080" is the middle of the layout. A missing number stays 0.
            words >> x >> y >> width >> height;
            wl_proxy_marshal_flags(pointer, kMotionAbsolute, nullptr, 1, 0, Now(), x, y, width, height);
            // A frame closes a group of events that belong together. The motion gets its own, so
            // the pointer has arrived before the button goes down, and press and release are kept
            // apart likewise.
            wl_proxy_marshal_flags(pointer, kFrame, nullptr, 1, 0);
            wl_proxy_marshal_flags(pointer, kButton, nullptr, 1, 0, Now(), BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
            wl_proxy_marshal_flags(pointer, kFrame, nullptr, 1, 0);
            wl_proxy_marshal_flags(pointer, kButton, nullptr, 1, 0, Now(), BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
            wl_proxy_marshal_flags(pointer, kFrame, nullptr, 1, 0);
        } else if (command == "key") {
            std::string name;
            words >> name;
            const auto key = kKeys.find(name);
            if (key == kKeys.end()) {
                std::printf("error unknown key %s\n", name.c_str());
                std::fflush(stdout);
                // Skips the "ok" below, so that each command line gets exactly one answer.
                continue;
            }
            wl_proxy_marshal_flags(keyboard, kKey, nullptr, 1, 0, Now(), key->second, WL_KEYBOARD_KEY_STATE_PRESSED);
            wl_proxy_marshal_flags(keyboard, kKey, nullptr, 1, 0, Now(), key->second, WL_KEYBOARD_KEY_STATE_RELEASED);
        } else {
            std::printf("error unknown command %s\n", command.c_str());
            std::fflush(stdout);
            continue;
        }
        // The roundtrip sends the queued requests and returns once the compositor has worked
        // through them, so "ok" is not printed ahead of that.
        std::puts(wl_display_roundtrip(display) < 0 ? "error the compositor went away" : "ok");
        std::fflush(stdout);
    }
    // Reached when standard input closes; disconnecting takes both virtual devices away.
    wl_display_disconnect(display);
    return 0;
}
