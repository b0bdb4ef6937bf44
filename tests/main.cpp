#include <gtest/gtest.h>

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main (int argc, char** argv)
{
    // Processors, editors and hosted plug-ins need the framework's message
    // thread, which is this one.
    juce::ScopedJuceInitialiser_GUI juce;

    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
