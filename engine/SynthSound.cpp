/*
 * Matches every MIDI note number and every MIDI channel without condition.
 */
#include "SynthSound.h"

SynthSound::~SynthSound() = default;

bool SynthSound::appliesToNote (int)
{
    return true;
}

bool SynthSound::appliesToChannel (int)
{
    return true;
}
