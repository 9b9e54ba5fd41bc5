// Voice positions: one frame at a time, or a whole silent run at once.
#include "player/voice_stepping.h"

#include <algorithm>

#include "player/channels/channel.h"

namespace zq {

void StepPosition(TChannel& ch) {
    switch (ch.LoopMode) {
        case LoopModeNone: {
            const uint64_t next = static_cast<uint64_t>(ch.SamplePos) + ch.Increment;
            if (next >= ch.LoopEndPos)
                EndVoice(ch);
            else
                ch.SamplePos = static_cast<uint32_t>(next);
            break;
        }
        case LoopModeForward: {
            const uint64_t next = static_cast<uint64_t>(ch.SamplePos) + ch.Increment;
            if (next < ch.LoopEndPos) {
                ch.SamplePos = static_cast<uint32_t>(next);
            } else if (ch.LoopLengthPos == 0) {
                EndVoice(ch);
            } else {
                // The same place as subtracting the loop length until below the end.
                const int64_t wrapped = static_cast<int64_t>(ch.LoopEndPos) - ch.LoopLengthPos +
                                        static_cast<int64_t>((next - ch.LoopEndPos) % ch.LoopLengthPos);
                ch.SamplePos = static_cast<uint32_t>(wrapped);
            }
            break;
        }
        case LoopModePingPongForward: {
            const uint64_t next = static_cast<uint64_t>(ch.SamplePos) + ch.Increment;
            if (next >= ch.LoopEndPos)
                ch.LoopMode = LoopModePingPongBackward;  // the step is taken back
            else
                ch.SamplePos = static_cast<uint32_t>(next);
            break;
        }
        case LoopModePingPongBackward: {
            const int64_t next = static_cast<int64_t>(ch.SamplePos) - ch.Increment;
            if (next <= static_cast<int64_t>(ch.LoopStartPos))
                ch.LoopMode = LoopModePingPongForward;
            else
                ch.SamplePos = static_cast<uint32_t>(next);
            break;
        }
        default:
            break;
    }
}

uint32_t FramesBeforeEvent(const TChannel& ch, uint32_t limit) {
    const uint64_t pos = ch.SamplePos;
    const uint64_t inc = ch.Increment;
    uint64_t frames = 0;
    switch (ch.LoopMode) {
        case LoopModeNone:
        case LoopModeForward:
        case LoopModePingPongForward:
            if (pos >= ch.LoopEndPos) return 0;
            if (inc == 0) return limit;
            frames = (ch.LoopEndPos - 1 - pos) / inc;
            break;
        case LoopModePingPongBackward:
            if (pos <= ch.LoopStartPos) return 0;
            if (inc == 0) return limit;
            frames = (pos - ch.LoopStartPos - 1) / inc;
            break;
        default:
            return 0;  // an unknown mode: every frame goes through the plain rule
    }
    return static_cast<uint32_t>(std::min<uint64_t>(frames, limit));
}

namespace {

// Steps `count` frames that FramesBeforeEvent found free of loop events.
void Glide(TChannel& ch, uint32_t count) {
    const uint64_t distance = static_cast<uint64_t>(count) * ch.Increment;
    if (ch.LoopMode == LoopModePingPongBackward)
        ch.SamplePos = static_cast<uint32_t>(ch.SamplePos - distance);
    else
        ch.SamplePos = static_cast<uint32_t>(ch.SamplePos + distance);
}

void AdvancePingPong(TChannel& ch, uint32_t frames) {
    // Between turns the voice glides; each turn is one frame of the plain
    // rule. From the second turn on it bounces between the same two places,
    // so the first repeat of a turn's state gives the period of the bounce.
    uint32_t turns = 0;
    uint32_t markPos = 0;
    uint8_t markMode = 0;
    uint32_t markLeft = 0;
    while (frames > 0) {
        const uint32_t glide = FramesBeforeEvent(ch, frames);
        Glide(ch, glide);
        frames -= glide;
        if (frames == 0) return;
        StepPosition(ch);
        --frames;
        if (ch.LoopMode != LoopModePingPongForward && ch.LoopMode != LoopModePingPongBackward) return;
        ++turns;
        if (turns == 2) {
            markPos = ch.SamplePos;
            markMode = ch.LoopMode;
            markLeft = frames;
        } else if (turns > 2 && ch.SamplePos == markPos && ch.LoopMode == markMode) {
            frames %= markLeft - frames;
            turns = 0;  // the rest is shorter than a period: no second mark is needed
        }
    }
}

}  // namespace

void AdvanceSilent(TChannel& ch, uint32_t frames) {
    if (frames == 0) return;
    const uint64_t total = static_cast<uint64_t>(ch.SamplePos) + static_cast<uint64_t>(frames) * ch.Increment;
    switch (ch.LoopMode) {
        case LoopModeNone:
            if (total >= ch.LoopEndPos)
                EndVoice(ch);
            else
                ch.SamplePos = static_cast<uint32_t>(total);
            return;
        case LoopModeForward:
            if (total < ch.LoopEndPos) {
                ch.SamplePos = static_cast<uint32_t>(total);
                return;
            }
            // Every wrap keeps the position's remainder modulo the loop length
            // and lands inside the loop, so the last one lands where one
            // modulo of the whole distance does. A loop that does not fit
            // below its end (no sane voice has one) is stepped as the rule says.
            if (ch.LoopLengthPos != 0 && ch.LoopLengthPos <= ch.LoopEndPos) {
                ch.SamplePos = static_cast<uint32_t>(ch.LoopEndPos - ch.LoopLengthPos +
                                                     (total - ch.LoopEndPos) % ch.LoopLengthPos);
                return;
            }
            for (uint32_t i = 0; i < frames && ch.Active; ++i) StepPosition(ch);
            return;
        case LoopModePingPongForward:
        case LoopModePingPongBackward:
            AdvancePingPong(ch, frames);
            return;
        default:
            return;
    }
}

}  // namespace zq
