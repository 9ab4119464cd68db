// One droplet of the stream: a hidden flight from the figure's top edge, then the shown fall from
// the spout to the floor of the work area.
#pragma once

#include <cstdint>
#include <optional>

#include "forms/region.h"

namespace wiblet {

struct System;

class cSNOW {
public:
    // Takes the floor line and the overlay's size (loading the overlay when it is not loaded).
    explicit cSNOW(System& system);

    // The start point, in twips; clears emerged and finished.
    void fMoveInit(double mx, double my);
    // The launch, in twips per frame (Y negative: upwards).
    void shot(double X, double Y);
    // One frame: the droplet's square in screen pixels while it is shown, nothing otherwise.
    // Pumps messages twice unless the droplet is finished.
    std::optional<forms::Rect> fMove_SNOW();

    // Properties.
    [[nodiscard]] float nWidth() const { return nWidth_; }
    void nWidth(float twips) { nWidth_ = twips; }
    [[nodiscard]] float nHeight() const { return nHeight_; }
    void nHeight(float twips) { nHeight_ = twips; }
    [[nodiscard]] float MaxLeft() const { return MaxLeft_; }
    void MaxLeft(float v) { MaxLeft_ = v; }
    [[nodiscard]] float MaxTop() const { return MaxTop_; }
    void MaxTop(float v) { MaxTop_ = v; }
    [[nodiscard]] float MaxWidth() const { return MaxWidth_; }
    void MaxWidth(float v) { MaxWidth_ = v; }
    [[nodiscard]] float MaxHeight() const { return MaxHeight_; }
    void MaxHeight(float v) { MaxHeight_ = v; }
    [[nodiscard]] std::int32_t xPos() const { return xPos_; }
    [[nodiscard]] std::int32_t yPos() const { return yPos_; }
    [[nodiscard]] float nLeft() const { return nLeft_; }
    [[nodiscard]] float nTop() const { return nTop_; }
    // Three properties that keep no value: writing one does nothing, reading one gives nothing.
    void xi(double /*unused*/) {}
    [[nodiscard]] std::optional<double> xi() const { return std::nullopt; }
    void xis(double /*unused*/) {}
    [[nodiscard]] std::optional<double> xis() const { return std::nullopt; }
    void xie(double /*unused*/) {}
    [[nodiscard]] std::optional<double> xie() const { return std::nullopt; }

    [[nodiscard]] float xSpeed() const { return xSpeed_; }
    [[nodiscard]] float ySpeed() const { return ySpeed_; }
    [[nodiscard]] bool emerged() const { return emerged_; }
    [[nodiscard]] bool finished() const { return finished_; }

private:
    // The floor line in twips from the top of the screen, worked out afresh on every call.
    std::int32_t WorkAreaBottom();

    System& system_;
    std::int32_t xPos_ = 0;
    std::int32_t yPos_ = 0;
    float xSpeed_ = 0;
    float ySpeed_ = 0;
    bool emerged_ = false;
    bool finished_ = false;
    float nWidth_ = 0;
    float nHeight_ = 0;
    float MaxLeft_ = 0;
    float MaxTop_ = 0;
    float MaxWidth_ = 0;
    float MaxHeight_ = 0;
    float nLeft_ = 0;
    float nTop_ = 0;
};

}  // namespace wiblet
