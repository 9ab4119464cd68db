// The stream overlay: a full-screen window cut every frame to the squares of its droplets.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "forms/form.h"
#include "stream/cSNOW.h"

namespace wiblet {

struct System;

// Droplets a stream makes at most, whatever count it is asked for: far beyond any amount the
// menu offers, low enough that one frame stays a small part of its 50 ms.
inline constexpr std::int32_t kMaxDroplets = 2000;

class frmSNOW : public forms::Form {
public:
    explicit frmSNOW(System& system);

    // Replaces the droplets with nn new ones (none when nn is below 1).
    void MakeSnow(std::int32_t nn);

    // The first stream, at the end of start-up: RestartStream without the unload.
    void StartFirstStream();

    forms::Timer Timer1;  // frame, 50 ms, running
    forms::Timer Timer2;  // shiver, 50 ms, stopped

    using DropletList = std::vector<std::unique_ptr<cSNOW>>;
    // The droplets of the current stream, in the order of creation. A frame holds its own
    // reference, so a restart inside the frame never frees a droplet under it.
    std::shared_ptr<DropletList> SnowList = std::make_shared<DropletList>();
    std::int32_t ShiverStep = 0;

protected:
    void Form_Load() override;

private:
    friend void RestartStream(System& system);
    void makeStream();
    void Timer1_Timer();
    void Timer2_Timer();

    System& system_;
    // Counts the streams made, so a frame can tell that a restart ran inside it.
    std::uint64_t generation_ = 0;
};

// Unloads the overlay and starts a new stream of SnowAmount droplets (80 when unset).
void RestartStream(System& system);

}  // namespace wiblet
