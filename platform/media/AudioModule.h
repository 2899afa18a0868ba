#pragma once
#include <memory>
#include <string>

#include "platform/core/Engine.h"
#include "platform/media/AudioCapture.h"

namespace cv {

class AudioDevice;

// Advances every source at the end of the frame and hands the state to the
// sound device. Without a device (headless, or none could be opened) the same
// state is kept and nothing is heard.
class AudioModule : public EngineModule {
public:
    // openDevice: try OpenAL's default device; failure is logged, not fatal.
    explicit AudioModule(bool openDevice);
    ~AudioModule() override;
    bool deviceOpen() const { return device_ != nullptr; }
    std::string deviceName() const;

    // Records what the listener hears from now on, in software, with or
    // without a device (see AudioCapture); a second start begins afresh.
    AudioCapture& StartCapture(int rate = 22050);
    AudioCapture* capture() { return capture_.get(); }
    std::unique_ptr<AudioCapture> StopCapture();

    void EndFrame() override;
    Subsystem subsystem() const override { return Subsystem::Audio; }
    void OnComponentDestroyed(Component& c) override;

private:
    std::unique_ptr<AudioDevice> device_;
    std::unique_ptr<AudioCapture> capture_;
};

}  // namespace cv
