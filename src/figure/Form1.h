// The figure window: the system's start-up window.
#pragma once

#include "forms/form.h"

namespace wiblet {

struct System;

class Form1 : public forms::Form {
public:
    explicit Form1(System& system);

    // The poll of the figure, every 500 ms from the window's creation.
    forms::Timer Timer1;

protected:
    // The start-up sequence.
    void Form_Load() override;

private:
    void Timer1_Timer();

    System& system_;
};

}  // namespace wiblet
