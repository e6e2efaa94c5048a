#pragma once

// A stand-in for the desktop's screens: this machine has no physical monitors to arrange.
// Each monitor is filled with one opaque colour unless the test gives it pixels.

#include "platform/screen.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct StandInMonitor {
    StandInMonitor(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
        std::array<std::uint8_t, 4> colour, std::optional<std::string> capture_error = std::nullopt)
        : x(x)
        , y(y)
        , width(width)
        , height(height)
        , colour(colour)
        , capture_error(std::move(capture_error))
    {
    }

    std::int32_t x { 0 };
    std::int32_t y { 0 };
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    std::array<std::uint8_t, 4> colour { 0, 0, 0, 255 };
    // Set: capture() fails with this text.
    std::optional<std::string> capture_error;
    // Runs at every capture (a test advances its clock here to make the capture slow).
    std::function<void()> on_capture;
};

class StandInScreen final : public platform::ScreenSource {
public:
    std::vector<StandInMonitor> layout;
    std::optional<std::string> listing_error;
    std::function<void()> on_listing;
    int captures { 0 };
    // What the capture task told about recording, one entry per tick.
    std::vector<bool> recording;

    void set_recording(bool now) override { recording.push_back(now); }

    Result<std::vector<std::unique_ptr<platform::Monitor>>> monitors() override
    {
        if (on_listing)
            on_listing();
        if (listing_error)
            return Error(*listing_error);
        std::vector<std::unique_ptr<platform::Monitor>> list;
        for (const auto& spec : layout)
            list.push_back(std::make_unique<Monitor>(*this, spec));
        return list;
    }

private:
    class Monitor final : public platform::Monitor {
    public:
        Monitor(StandInScreen& screen, StandInMonitor spec) : m_screen(screen), m_spec(std::move(spec)) { }
        Result<std::int32_t> x() const override { return m_spec.x; }
        Result<std::int32_t> y() const override { return m_spec.y; }
        Result<std::uint32_t> width() const override { return m_spec.width; }
        Result<std::uint32_t> height() const override { return m_spec.height; }
        Result<platform::RgbaImage> capture() override
        {
            ++m_screen.captures;
            if (m_spec.on_capture)
                m_spec.on_capture();
            if (m_spec.capture_error)
                return Error(*m_spec.capture_error);
            platform::RgbaImage image { m_spec.width, m_spec.height, {} };
            image.pixels.resize(std::size_t(m_spec.width) * m_spec.height * 4);
            for (std::size_t i = 0; i < image.pixels.size(); i += 4)
                std::copy(m_spec.colour.begin(), m_spec.colour.end(), image.pixels.begin() + std::ptrdiff_t(i));
            return image;
        }

    private:
        StandInScreen& m_screen;
        StandInMonitor m_spec;
    };
};
