#include <gtest/gtest.h>

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main (int argc, char** argv)
{
    // Processors, editors and hosted plug-ins need the framework's message
    // thread, which is this one. The framework shuts down when the tests are
    // done; whatever a test keeps for the rest of the run and that owns a
    // timer must be a DeletedAtShutdown, so that it is gone before the
    // message queue its timer's thread posts to.
    juce::ScopedJuceInitialiser_GUI juce;

    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
