// Renders the instrument's editor into a PNG file, for the README:
//
//     QualenScreenshot docs/editor.png
//
// A new instance plays a C major chord from its on-screen keyboard for a
// moment, so the picture shows the keys held, the output meter and the
// envelope display's play-head as a musician sees them. It needs a display
// (run it under xvfb-run on a machine without one).

#include "engine/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: " << argv[0] << " OUTPUT.png\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI gui;
    auto& messages = *juce::MessageManager::getInstance();

    QualeAudioProcessor processor;
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    processor.setPlayConfigDetails (0, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());

    // The chord, as clicks on the on-screen keyboard would play it, rendered
    // block by block while the editor's timers run.
    for (int note : { 60, 64, 67 })
        processor.m_keyboardState.noteOn (1, note, 0.8f);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer noMidi;

    for (int block = 0; block < 30; ++block)
    {
        {
            const juce::ScopedLock sl (processor.getCallbackLock());
            processor.processBlock (buffer, noMidi);
        }
        messages.runDispatchLoopUntil (10);
    }

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    editor.reset();

    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    output.getParentDirectory().createDirectory();
    output.deleteFile();

    juce::FileOutputStream stream (output);
    juce::PNGImageFormat png;

    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::cerr << "could not write " << output.getFullPathName() << "\n";
        return 1;
    }

    std::cout << output.getFullPathName() << ": " << image.getWidth() << " x " << image.getHeight() << "\n";
    return 0;
}
