// Effect dispatch: the whole code table in one switch. Handlers live in the
// files of their families; K and L are the vibrato or tone portamento with
// parameter 0 followed by the volume slide.
#include "player/effects/dispatch.h"

#include "player/channels/row_processing.h"
#include "player/effects/effect_codes.h"
#include "player/effects/flow_effects.h"
#include "player/effects/note_control_effects.h"
#include "player/effects/panning_effects.h"
#include "player/effects/pitch_effects.h"
#include "player/effects/volume_column.h"
#include "player/effects/volume_effects.h"
#include "player/player.h"

namespace zq {

namespace {

constexpr uint16_t LastSubCommand = 14;  // x = 15 selects nothing, not even the restore

using THandler = void (*)(Player&, uint8_t, uint8_t);

// The S group (code 19), by the parameter's high nibble.
constexpr THandler SpecialHandlers[LastSubCommand + 1] = {
    NoEffect,            // S0y
    GlissandoControl,    // S1y
    SetFinetune,         // S2y
    VibratoWaveform,     // S3y
    TremoloWaveform,     // S4y
    PanbrelloWaveform,   // S5y
    PatternDelayEffect,  // S6y
    InstrumentControl,   // S7y
    CoarsePanning,       // S8y
    CentreOrDefaultPanning,  // S9y
    HighSampleOffset,    // SAy
    PatternLoop,         // SBy
    NoteCutEffect,       // SCy
    NoteDelay,           // SDy
    PatternDelayEffect,  // SEy
};

// The E group (code 28) of MOD and XM, by the parameter's high nibble.
constexpr THandler ExtendedHandlers[LastSubCommand + 1] = {
    NoEffect,            // E0y
    FinePortaUp,         // E1y
    FinePortaDown,       // E2y
    GlissandoControl,    // E3y
    VibratoWaveform,     // E4y
    SetFinetune,         // E5y
    PatternLoop,         // E6y
    TremoloWaveform,     // E7y
    CoarsePanning,       // E8y
    Retrigger,           // E9y
    FineVolSlideUp,      // EAy
    FineVolSlideDown,    // EBy
    NoteCutEffect,       // ECy
    NoteDelay,           // EDy
    PatternDelayEffect,  // EEy
};

}  // namespace

void ProcessChannelEffects(Player& p) {
    ProcessVolumeColumn(p);
    ApplyEffect(p, StoredValue, StoredValue);
}

void ApplyEffect(Player& p, uint16_t code, uint16_t param) {
    const auto channel = static_cast<uint8_t>(p.CurrentChannel & 0xFF);
    const TChannel& ch = p.Channels[channel];
    if (code == StoredValue) code = ch.Effect;
    if (param == StoredValue) param = ch.EffectParam;
    DispatchEffect(p, channel, code, param);
}

void DispatchEffect(Player& p, uint8_t channel, uint16_t code, uint16_t param) {
    const auto y = static_cast<uint8_t>(param & 0xFF);
    const uint16_t selector = static_cast<uint16_t>(param >> 4);
    switch (code) {
        case fxNone: RestoreChannel(p, channel); break;
        case fxSetSpeed: SetSpeed(p, channel, y); break;
        case fxPositionJump: PositionJump(p, channel, y); break;
        case fxPatternBreak: PatternBreak(p, channel, y); break;
        case fxVolumeSlide: VolumeSlide(p, channel, y); break;
        case fxPortaDown: PortaDown(p, channel, y); break;
        case fxPortaUp: PortaUp(p, channel, y); break;
        case fxTonePorta: TonePorta(p, channel, y); break;
        case fxVibrato: Vibrato(p, channel, y); break;
        case fxTremor: Tremor(p, channel, y); break;
        case fxArpeggio: Arpeggio(p, channel, y); break;
        case fxVibratoVolSlide:
            Vibrato(p, channel, 0);
            VolumeSlide(p, channel, y);
            break;
        case fxTonePortaVolSlide:
            TonePorta(p, channel, 0);
            VolumeSlide(p, channel, y);
            break;
        case fxSetChannelVolume: SetChannelVolume(p, channel, y); break;
        case fxChannelVolSlide: ChannelVolSlide(p, channel, y); break;
        case fxSampleOffset: SampleOffset(p, channel, y); break;
        case fxPanningSlide: PanningSlide(p, channel, y); break;
        case fxRetrigger: Retrigger(p, channel, y); break;
        case fxTremolo: Tremolo(p, channel, y); break;
        case fxSpecial:
            if (selector <= LastSubCommand) SpecialHandlers[selector](p, channel, y);
            break;
        case fxSetTempo: SetTempoEffect(p, channel, y); break;
        case fxFineVibrato: FineVibrato(p, channel, y); break;
        case fxSetGlobalVolume: SetGlobalVolume(p, channel, y); break;
        case fxGlobalVolSlide: GlobalVolSlide(p, channel, y); break;
        case fxSetPanning: SetPanning(p, channel, y); break;
        case fxUnusedY: break;
        case fxFilter: FilterEffect(p, channel, y); break;
        case fxSetVolume: SetVolume(p, channel, y); break;
        case fxExtended:
            if (selector <= LastSubCommand) ExtendedHandlers[selector](p, channel, y);
            break;
        case fxKeyOff: KeyOff(p, channel, y); break;
        case fxSetEnvelopePos: SetEnvelopePos(p, channel, y); break;
        case fxRetrigVolume: RetrigVolume(p, channel, y); break;
        case fxExtraFinePorta:
            if (selector == 1) ExtraFinePortaUp(p, channel, y);
            else if (selector == 2) ExtraFinePortaDown(p, channel, y);
            break;
        default: break;  // codes above 32 do nothing at all
    }
}

}  // namespace zq
