#include "platform/linux/pipewire_cast.h"
#include "platform/frame_pixels.h"

#include <pipewire/pipewire.h>
#include <spa/param/buffers.h>
#include <spa/param/video/format-utils.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

namespace {

void init_pipewire_once()
{
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// The byte order of a video format; none for one the capture cannot read.
std::optional<PixelOrder> pixel_order(std::uint32_t format)
{
    switch (format) {
    case SPA_VIDEO_FORMAT_BGRx:
    case SPA_VIDEO_FORMAT_BGRA:
        return BYTES_BGRX;
    case SPA_VIDEO_FORMAT_RGBx:
    case SPA_VIDEO_FORMAT_RGBA:
        return BYTES_RGBX;
    case SPA_VIDEO_FORMAT_xRGB:
    case SPA_VIDEO_FORMAT_ARGB:
        return BYTES_XRGB;
    case SPA_VIDEO_FORMAT_xBGR:
    case SPA_VIDEO_FORMAT_ABGR:
        return BYTES_XBGR;
    default:
        return std::nullopt;
    }
}

// Locks the thread loop for the scope.
class LoopLock {
public:
    explicit LoopLock(pw_thread_loop* loop) : m_loop(loop) { pw_thread_loop_lock(m_loop); }
    ~LoopLock() { pw_thread_loop_unlock(m_loop); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pw_thread_loop* m_loop;
};

}

struct Stream {
    PipeWireCast::State* owner { nullptr };
    pw_stream* stream { nullptr };
    spa_hook listener {};
    spa_video_info_raw format {};
    bool has_format { false };
    pw_buffer* held { nullptr }; // the newest filled buffer, kept back from the producer
    std::uint32_t node { 0 };
    std::string node_name;
    bool ended { false };
};

struct PipeWireCast::State {
    pw_thread_loop* loop { nullptr };
    pw_context* context { nullptr };
    pw_core* core { nullptr };
    spa_hook core_listener {};
    pw_registry* registry { nullptr };
    spa_hook registry_listener {};
    std::vector<std::unique_ptr<Stream>> streams;
    int registry_sync { -1 }; // the core's sync that follows the registry's first globals
    bool registry_synced { false };
    bool core_failed { false };

    ~State()
    {
        if (loop)
            pw_thread_loop_stop(loop);
        for (auto& stream : streams) {
            if (stream->stream) {
                if (stream->held)
                    pw_stream_queue_buffer(stream->stream, stream->held);
                pw_stream_destroy(stream->stream);
            }
        }
        if (registry)
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
        if (core)
            pw_core_disconnect(core);
        if (context)
            pw_context_destroy(context);
        if (loop)
            pw_thread_loop_destroy(loop);
    }
};

namespace {

void on_param_changed(void* data, std::uint32_t id, const spa_pod* param)
{
    auto* stream = static_cast<Stream*>(data);
    if (!param || id != SPA_PARAM_Format)
        return;
    std::uint32_t media_type = 0, media_subtype = 0;
    if (spa_format_parse(param, &media_type, &media_subtype) < 0 || media_type != SPA_MEDIA_TYPE_video
        || media_subtype != SPA_MEDIA_SUBTYPE_raw)
        return;
    spa_video_info_raw format {};
    if (spa_format_video_raw_parse(param, &format) < 0)
        return;
    stream->format = format;
    stream->has_format = true;
    // Shared memory only: a buffer the capture can read without a GPU.
    std::uint8_t buffer[256];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamBuffers,
        SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
    pw_stream_update_params(stream->stream, params, 1);
}

void on_process(void* data)
{
    auto* stream = static_cast<Stream*>(data);
    // Of everything queued only the newest filled buffer is kept; the rest go back at once.
    while (pw_buffer* buffer = pw_stream_dequeue_buffer(stream->stream)) {
        spa_data& first = buffer->buffer->datas[0];
        bool filled = buffer->buffer->n_datas > 0 && first.data && first.chunk && first.chunk->size > 0
            && !(first.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED);
        if (!filled) {
            pw_stream_queue_buffer(stream->stream, buffer);
            continue;
        }
        if (stream->held)
            pw_stream_queue_buffer(stream->stream, stream->held);
        stream->held = buffer;
    }
    pw_thread_loop_signal(stream->owner->loop, false);
}

// Buffers go when the format changes or the link goes; the one kept back must not outlive them.
void on_remove_buffer(void* data, pw_buffer* buffer)
{
    auto* stream = static_cast<Stream*>(data);
    if (stream->held == buffer)
        stream->held = nullptr;
}

void on_state_changed(void* data, pw_stream_state, pw_stream_state state, const char*)
{
    auto* stream = static_cast<Stream*>(data);
    if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED)
        stream->ended = true;
    pw_thread_loop_signal(stream->owner->loop, false);
}

constexpr pw_stream_events stream_events = [] {
    pw_stream_events events {};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = on_state_changed;
    events.param_changed = on_param_changed;
    events.process = on_process;
    events.remove_buffer = on_remove_buffer;
    return events;
}();

void on_core_error(void* data, std::uint32_t id, int, int, const char*)
{
    auto* state = static_cast<PipeWireCast::State*>(data);
    if (id == PW_ID_CORE) {
        state->core_failed = true;
        pw_thread_loop_signal(state->loop, false);
    }
}

// Every global the registry had when it was asked for has been announced by now.
void on_core_done(void* data, std::uint32_t id, int seq)
{
    auto* state = static_cast<PipeWireCast::State*>(data);
    if (id == PW_ID_CORE && seq == state->registry_sync) {
        state->registry_synced = true;
        pw_thread_loop_signal(state->loop, false);
    }
}

constexpr pw_core_events core_events = [] {
    pw_core_events events {};
    events.version = PW_VERSION_CORE_EVENTS;
    events.done = on_core_done;
    events.error = on_core_error;
    return events;
}();

// A cast's node that goes away (its producer stopped) ends the stream; the stream itself
// only pauses then.
void on_global_remove(void* data, std::uint32_t id)
{
    auto* state = static_cast<PipeWireCast::State*>(data);
    for (auto& stream : state->streams) {
        if (stream->node == id)
            stream->ended = true;
    }
    pw_thread_loop_signal(state->loop, false);
}

void on_global(void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t, const spa_dict* props)
{
    auto* state = static_cast<PipeWireCast::State*>(data);
    if (!props || std::string_view(type) != PW_TYPE_INTERFACE_Node)
        return;
    const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
    for (auto& stream : state->streams) {
        if (stream->node == id && name)
            stream->node_name = name;
    }
}

constexpr pw_registry_events registry_events = [] {
    pw_registry_events events {};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global = on_global;
    events.global_remove = on_global_remove;
    return events;
}();

timespec deadline_after(std::chrono::milliseconds timeout)
{
    timespec deadline {};
    pw_thread_loop_get_time(nullptr, &deadline, std::int64_t(timeout.count()) * 1'000'000);
    return deadline;
}

}

PipeWireCast::PipeWireCast(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

PipeWireCast::~PipeWireCast() = default;

Result<std::unique_ptr<PipeWireCast>> PipeWireCast::open(UniqueFd remote, const std::vector<std::uint32_t>& nodes, Frames frames)
{
    init_pipewire_once();
    auto state = std::make_unique<State>();
    state->loop = pw_thread_loop_new("quenlory-cast", nullptr);
    if (!state->loop)
        return Error::from_errno();
    state->context = pw_context_new(pw_thread_loop_get_loop(state->loop), nullptr, 0);
    if (!state->context)
        return Error::from_errno();
    if (pw_thread_loop_start(state->loop) < 0)
        return Error("Cannot start the PipeWire thread");
    LoopLock lock(state->loop);
    // PipeWire owns the descriptor from here, also when the connection fails.
    state->core = pw_context_connect_fd(state->context, remote.release(), nullptr, 0);
    if (!state->core)
        return Error::from_errno().prefixed("Cannot connect to PipeWire: ");
    pw_core_add_listener(state->core, &state->core_listener, &core_events, state.get());
    state->registry = pw_core_get_registry(state->core, PW_VERSION_REGISTRY, 0);
    if (state->registry)
        pw_registry_add_listener(state->registry, &state->registry_listener, &registry_events, state.get());

    for (std::uint32_t node : nodes) {
        auto stream = std::make_unique<Stream>();
        stream->owner = state.get();
        stream->node = node;
        stream->stream = pw_stream_new(state->core, "quenlory-screen",
            pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        if (!stream->stream)
            return Error::from_errno().prefixed("Cannot create a PipeWire stream: ");
        pw_stream_add_listener(stream->stream, &stream->listener, &stream_events, stream.get());

        std::uint8_t buffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        spa_rectangle default_size = SPA_RECTANGLE(1920, 1080);
        spa_rectangle min_size = SPA_RECTANGLE(1, 1);
        spa_rectangle max_size = SPA_RECTANGLE(16384, 16384);
        spa_fraction default_rate = SPA_FRACTION(0, 1);
        spa_fraction min_rate = SPA_FRACTION(0, 1);
        spa_fraction max_rate = SPA_FRACTION(1000, 1);
        // A shot takes the newest frame at most once a second: a desktop that sends every
        // repaint (60 a second on GNOME) spends its CPU on frames nobody reads. It re-sends a
        // frame it held back, so the newest one stays current.
        spa_fraction most_used_rate = SPA_FRACTION(1, 1);
        const spa_pod* params[1];
        spa_pod_frame format;
        spa_pod_builder_push_object(&builder, &format, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
        spa_pod_builder_add(&builder, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
            SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
            SPA_POD_CHOICE_ENUM_Id(9, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_xRGB, SPA_VIDEO_FORMAT_ARGB,
                SPA_VIDEO_FORMAT_xBGR, SPA_VIDEO_FORMAT_ABGR),
            SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&default_size, &min_size, &max_size),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&default_rate, &min_rate, &max_rate), 0);
        if (frames == Frames::OneASecond)
            spa_pod_builder_add(&builder, SPA_FORMAT_VIDEO_maxFramerate,
                SPA_POD_CHOICE_RANGE_Fraction(&most_used_rate, &min_rate, &most_used_rate), 0);
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &format));
        // The node id itself: the portal's remote shows only the nodes of this session.
        int connected = pw_stream_connect(stream->stream, PW_DIRECTION_INPUT, node,
            pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
        if (connected < 0)
            return Error::from_errno(-connected).prefixed("Cannot connect to the screen cast's PipeWire node "
                + std::to_string(node) + ": ");
        state->streams.push_back(std::move(stream));
    }
    // The registry's globals reach the streams once the loop runs again (it is locked here).
    if (state->registry)
        state->registry_sync = pw_core_sync(state->core, PW_ID_CORE, 0);
    return std::unique_ptr<PipeWireCast>(new PipeWireCast(std::move(state)));
}

bool PipeWireCast::ended() const
{
    LoopLock lock(m_state->loop);
    if (m_state->core_failed)
        return true;
    return std::any_of(m_state->streams.begin(), m_state->streams.end(), [](const auto& s) { return s->ended; });
}

std::vector<std::string> PipeWireCast::node_names(std::chrono::milliseconds timeout)
{
    LoopLock lock(m_state->loop);
    timespec deadline = deadline_after(timeout);
    while (m_state->registry && !m_state->registry_synced && !m_state->core_failed) {
        if (pw_thread_loop_timed_wait_full(m_state->loop, &deadline) == -ETIMEDOUT)
            break;
    }
    std::vector<std::string> names;
    for (const auto& stream : m_state->streams)
        names.push_back(stream->node_name);
    return names;
}

Result<std::pair<std::uint32_t, std::uint32_t>> PipeWireCast::frame_size(std::size_t index, std::chrono::milliseconds timeout)
{
    LoopLock lock(m_state->loop);
    Stream& stream = *m_state->streams.at(index);
    timespec deadline = deadline_after(timeout);
    while (!stream.has_format && !stream.ended && !m_state->core_failed) {
        if (pw_thread_loop_timed_wait_full(m_state->loop, &deadline) == -ETIMEDOUT)
            break;
    }
    if (!stream.has_format)
        return Error("The screen cast sent no picture of monitor " + std::to_string(index + 1));
    return std::pair(stream.format.size.width, stream.format.size.height);
}

Result<RgbaImage> PipeWireCast::frame(std::size_t index, std::uint32_t width, std::uint32_t height,
    std::chrono::milliseconds first_frame_timeout)
{
    LoopLock lock(m_state->loop);
    Stream& stream = *m_state->streams.at(index);
    timespec deadline = deadline_after(first_frame_timeout);
    while (!stream.held && !stream.ended && !m_state->core_failed) {
        if (pw_thread_loop_timed_wait_full(m_state->loop, &deadline) == -ETIMEDOUT)
            break;
    }
    if (stream.ended || m_state->core_failed)
        return Error("The screen cast of monitor " + std::to_string(index + 1) + " has ended");
    if (!stream.held || !stream.has_format)
        return Error("The screen cast sent no picture of monitor " + std::to_string(index + 1));
    auto known_order = pixel_order(stream.format.format);
    if (!known_order)
        return Error("The screen cast of monitor " + std::to_string(index + 1) + " is in a pixel format the capture cannot read");
    const PixelOrder order = *known_order;

    const spa_data& data = stream.held->buffer->datas[0];
    std::uint32_t frame_width = stream.format.size.width;
    std::uint32_t frame_height = stream.format.size.height;
    std::uint32_t offset = std::min(data.chunk->offset, data.maxsize);
    std::int32_t stride = data.chunk->stride ? data.chunk->stride : std::int32_t(frame_width * 4);
    if (stride < std::int32_t(frame_width * 4) || std::size_t(offset) + std::size_t(stride) * (frame_height - 1) + frame_width * 4 > data.maxsize)
        return Error("The screen cast's picture of monitor " + std::to_string(index + 1) + " is smaller than its size");
    const std::uint8_t* base = static_cast<const std::uint8_t*>(data.data) + offset;

    return frame_to_rgba(FrameView { base, frame_width, frame_height, std::size_t(stride), order }, width, height);
}

std::optional<PixelOrder> spa_pixel_order(std::uint32_t format)
{
    return pixel_order(format);
}

}
