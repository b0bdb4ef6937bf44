#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

// The round question-mark button in the title strip. Pressing it opens the
// editor's speech bubble beside it with m_text; the bubble stays until the
// next mouse click.
class HelpComponent : public juce::Button
{
public:
    // The bubble belongs to the editor; the button only points it at itself.
    explicit HelpComponent (juce::BubbleMessageComponent* bubble);
    ~HelpComponent() override;

    void resized() override;
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void buttonStateChanged() override;

    juce::AttributedString m_text;
    juce::BubbleMessageComponent* m_bubble;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpComponent)
};
