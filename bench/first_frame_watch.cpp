// For bench/startup_time.sh: when each new top-level window is mapped, and when it first gets drawn into, the
// moment its program's first frame reaches the X server. Watches the top-level windows through the root window,
// asks the DAMAGE extension to report the first drawing into each, and prints a line as each happens:
//     map <window id, hexadecimal as xev prints it> <wall clock, nanoseconds since the epoch (date +%s%N)>
//     frame <window id> <wall clock>
// taking the clock as the event arrives (the script's own clock reading after xev's line comes later). The report
// of drawing is asked for when the window is created, which a program does before it maps the window and so before
// it can draw into it. Runs until its display goes away; with DISPLAY as for any X client.
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

long long wallClockNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct Disconnect
{
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

} // namespace

int main()
{
    const std::unique_ptr<xcb_connection_t, Disconnect> connection(xcb_connect(nullptr, nullptr));
    xcb_connection_t* const c = connection.get();
    if (xcb_connection_has_error(c)) {
        std::fputs("first_frame_watch: no X display\n", stderr);
        return 1;
    }
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(c, &xcb_damage_id);
    if (damage == nullptr || !damage->present) {
        std::fputs("first_frame_watch: the X server has no DAMAGE extension\n", stderr);
        return 1;
    }
    xcb_damage_query_version_reply_t* version =
        xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr);
    std::free(version);

    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &events);
    xcb_flush(c);
    std::puts("ready");
    std::fflush(stdout);

    const std::uint8_t damageNotify = damage->first_event + XCB_DAMAGE_NOTIFY;
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            const auto* created = reinterpret_cast<const xcb_create_notify_event_t*>(event);
            // Reported once, when the window's damage first stops being empty: its first drawing.
            xcb_damage_create(c, xcb_generate_id(c), created->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
            xcb_flush(c);
        } else if (type == XCB_MAP_NOTIFY) {
            const auto* mapped = reinterpret_cast<const xcb_map_notify_event_t*>(event);
            std::printf("map 0x%x %lld\n", mapped->window, wallClockNanoseconds());
            std::fflush(stdout);
        } else if (type == damageNotify) {
            const auto* drawn = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
            std::printf("frame 0x%x %lld\n", drawn->drawable, wallClockNanoseconds());
            std::fflush(stdout);
        }
    }
    return 0;
}
