#pragma once

// One capture through a real screen source into a temporary folder, as the capture task makes
// it: a settings store naming the shots folder, the facilities, and the files stored there.

#include "engine/capture.h"
#include "platform/clock.h"
#include "platform/settings_store.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

class ShotFolder {
public:
    explicit ShotFolder(platform::ScreenSource& screens)
        : m_store(std::make_shared<platform::SettingsStore>(m_temp / "config.json"))
        , m_facilities { [store = m_store]() -> Result<std::shared_ptr<platform::SettingsStore>> { return store; },
            screens, platform::real_clock() }
    {
        m_store->set("savePath", (m_temp / "shots").string());
    }

    Result<engine::CaptureOutcome> capture() { return engine::capture_screens(m_facilities); }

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

    void clear() const
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_temp / "shots", ignored);
    }

private:
    TempDir m_temp;
    std::shared_ptr<platform::SettingsStore> m_store;
    engine::CaptureFacilities m_facilities;
};
