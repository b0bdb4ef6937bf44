#pragma once

#include "QualeLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A toggle that the look-and-feel draws as a tick box with its text beside
// it; every other toggle of the editor is drawn as an outlined shape selector.
class StandardToggleButton : public juce::ToggleButton
{
public:
    explicit StandardToggleButton (const juce::String& buttonText);
};
