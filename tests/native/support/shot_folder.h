#pragma once

// One capture through a real screen source into a temporary folder, as the capture task makes
// it: a settings store naming the shots folder, the services, and the files stored there.

#include "engine/capture.h"
#include "platform/clock.h"
#include "shell/settings_store.h"
#include "support/jpeg_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

class ShotFolder {
public:
    explicit ShotFolder(platform::ScreenSource& screens)
        : m_store(std::make_shared<platform::SettingsStore>(m_temp / "config.json"))
        , m_services { [store = m_store]() -> Result<std::shared_ptr<platform::SettingsStore>> { return store; },
            screens, platform::real_clock() }
    {
        m_store->set("savePath", (m_temp / "shots").string());
    }

    Result<engine::CaptureOutcome> capture() { return engine::capture_screens(m_services); }

    // Every file the captures stored, in any day folder.
    std::vector<std::filesystem::path> shots() const
    {
        std::vector<std::filesystem::path> found;
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_temp / "shots", error))
            if (entry.is_regular_file())
                found.push_back(entry.path());
        return found;
    }

    // One capture into the emptied folder, and the one shot it stored; nothing (with the
    // failure recorded) when the capture fails or stores other than one shot.
    std::optional<std::filesystem::path> capture_one()
    {
        clear();
        auto outcome = capture();
        if (outcome.is_error()) {
            ADD_FAILURE() << "the capture failed: " << outcome.error().message();
            return std::nullopt;
        }
        auto stored = shots();
        if (outcome.value() != engine::CaptureOutcome::Stored || stored.size() != 1) {
            ADD_FAILURE() << "the capture stored " << stored.size() << " shots";
            return std::nullopt;
        }
        return stored[0];
    }

    // The same, the shot decoded; nothing also when it cannot be.
    std::optional<DecodedImage> capture_decoded()
    {
        auto shot = capture_one();
        if (!shot)
            return std::nullopt;
        auto image = decode_jpeg(*shot);
        if (!image)
            ADD_FAILURE() << "the shot cannot be decoded";
        return image;
    }

    void clear() const
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_temp / "shots", ignored);
    }

private:
    TempDir m_temp;
    std::shared_ptr<platform::SettingsStore> m_store;
    engine::CaptureServices m_services;
};
