#pragma once

// The identifiers of the 19 parameters, shared by the parameter layout, the
// change handler, the saved state and the editor's attachments. The order
// here is the host order; each parameter's version hint is its position.
namespace ParameterIDs
{
inline constexpr const char* bitcrusher = "bitcrusher";
inline constexpr const char* attack = "attack";
inline constexpr const char* decay = "decay";
inline constexpr const char* sustain = "sustain";
inline constexpr const char* release = "release";
inline constexpr const char* oscShapeSine = "oscShapeSine";
inline constexpr const char* oscShapeTriangle = "oscShapeTriangle";
inline constexpr const char* oscShapeSquare = "oscShapeSquare";
inline constexpr const char* oscShapeSaw = "oscShapeSaw";
inline constexpr const char* lfoShapeSine = "lfoShapeSine";
inline constexpr const char* lfoShapeTriangle = "lfoShapeTriangle";
inline constexpr const char* lfoShapeSquare = "lfoShapeSquare";
inline constexpr const char* lfoShapeSaw = "lfoShapeSaw";
inline constexpr const char* monophonic = "monophonic";
inline constexpr const char* disableVelocity = "disableVelocity";
inline constexpr const char* volume = "volume";
inline constexpr const char* vibratoIntensity = "vibratoIntensity";
inline constexpr const char* vibratoFreq = "vibratoFreq";
inline constexpr const char* pulsewidth = "pulsewidth";

inline constexpr int count = 19;

// Host order.
inline constexpr const char* all[count] = {
    bitcrusher,       attack,           decay,          sustain,     release,
    oscShapeSine,     oscShapeTriangle, oscShapeSquare, oscShapeSaw, lfoShapeSine,
    lfoShapeTriangle, lfoShapeSquare,   lfoShapeSaw,    monophonic,  disableVelocity,
    volume,           vibratoIntensity, vibratoFreq,    pulsewidth
};
} // namespace ParameterIDs

// The oscillator and LFO shape code.
namespace WaveShape
{
inline constexpr int none = -1;
inline constexpr int square = 0;
inline constexpr int sawtooth = 1;
inline constexpr int triangle = 2;
inline constexpr int sine = 3;
} // namespace WaveShape
