#include "PluginEditor.h"

StandardToggleButton::StandardToggleButton (const juce::String& buttonText)
    : juce::ToggleButton (buttonText)
{
}
