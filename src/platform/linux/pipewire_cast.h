#pragma once

// The video streams of a screen cast, read through a PipeWire remote (the fd the ScreenCast
// portal opens): one pw_stream per node, shared-memory buffers only. Each stream keeps the
// newest filled buffer back from the producer, so a frame is at hand whenever one is asked
// for, also while the desktop sends none (nothing changed on the screen).

#include "core/result.h"
#include "platform/linux/unique_fd.h"
#include "platform/pixel_order.h"
#include "platform/screen.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The byte order of a PipeWire video format (spa_video_format, bytes named first to last);
// none for one the capture cannot read.
std::optional<PixelOrder> spa_pixel_order(std::uint32_t format);

class PipeWireCast {
public:
    // How many frames the streams take: at most one a second (what a shot uses), or every
    // frame the desktop sends (the benchmark's comparison).
    enum class Frames { OneASecond, Every };

    // Connects through the remote and starts one stream per node.
    static Result<std::unique_ptr<PipeWireCast>> open(UniqueFd remote, const std::vector<std::uint32_t>& nodes,
        Frames frames = Frames::OneASecond);
    ~PipeWireCast();

    PipeWireCast(const PipeWireCast&) = delete;
    PipeWireCast& operator=(const PipeWireCast&) = delete;

    // The newest frame of the stream, scaled to width × height, opaque. Waits up to
    // first_frame_timeout for a stream's first frame.
    Result<RgbaImage> frame(std::size_t stream, std::uint32_t width, std::uint32_t height,
        std::chrono::milliseconds first_frame_timeout);

    // The size of the stream's frames once negotiated, waiting as frame() does; for streams
    // whose size the portal did not give.
    Result<std::pair<std::uint32_t, std::uint32_t>> frame_size(std::size_t stream, std::chrono::milliseconds timeout);

    // The node.name of each stream's node as PipeWire's registry has it (empty where it has
    // none), once the registry has answered; KWin names a monitor's node after its output.
    std::vector<std::string> node_names(std::chrono::milliseconds timeout);

    // True once a stream was ended by the producer or PipeWire went away.
    bool ended() const;

    struct State; // the PipeWire objects, owned by the thread loop's lock

private:
    explicit PipeWireCast(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

}
