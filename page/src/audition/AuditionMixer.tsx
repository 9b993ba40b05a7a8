// The audition mixer: LOOP, MIDI and MASTER strips, each a VU meter over a
// fader with its dB read-out. The needles move outside React (see
// runMeterBallistics); the view re-renders only when a level changes.
import { useEffect, useRef } from 'react';
import { runMeterBallistics, type MeterElements, type MeterLoop } from './meterBallistics';
import type { MixerGraph } from './mixerGraph';
import { MIXER_CHANNELS, MIX_LEVEL_MAX, faderLevelAt, formatMixDb, type MixerChannel, type MixLevels } from './mixLevels';
import { vuFaceSvg } from './vu';

export interface AuditionMixerProps {
  graph: MixerGraph | null;
  mixLevels: MixLevels;
  setMixLevels: (levels: MixLevels) => void;
  /** An audition is playing. */
  active: boolean;
}

// Fixed colours: the meters look alike in every theme.
const MIXER_STYLE = `
.ksvu-box{aspect-ratio:300/196;border-radius:5px;padding:4px;background:linear-gradient(180deg,#100e0c,#050404)}
.ksvu-face{position:relative;width:100%;height:100%;border-radius:3px;overflow:hidden;
  background:radial-gradient(ellipse 120% 110% at 50% 100%,#ffa93c 0%,#f3c076 48%,#d29a52 82%,#9c7238 100%);
  box-shadow:inset 0 2px 6px rgba(0,0,0,.55),inset 0 -1px 3px rgba(0,0,0,.35)}
.ksvu-face svg{position:absolute;inset:0;width:100%;height:100%}
.ksvu-lamp{position:absolute;left:10%;right:10%;bottom:-30%;height:70%;border-radius:50%;
  background:radial-gradient(ellipse at center,rgba(255,140,30,.85),rgba(255,120,20,0) 70%);
  filter:blur(8px);mix-blend-mode:soft-light;opacity:.75;transition:opacity .08s linear;pointer-events:none}
.ksvu-lamp2{position:absolute;left:35%;right:35%;bottom:-8%;height:30%;border-radius:50%;
  background:radial-gradient(ellipse at center,rgba(255,200,120,.9),rgba(255,200,120,0) 70%);
  mix-blend-mode:screen;opacity:.5;pointer-events:none}
.ksvu-peak{position:absolute;top:9%;right:8%;width:7px;height:7px;border-radius:50%;background:#4a120a;
  box-shadow:inset 0 1px 1px rgba(0,0,0,.6);transition:background-color .06s,box-shadow .12s}
.ksvu-peak.on{background:#ff5a2a;box-shadow:0 0 6px 2px rgba(255,90,42,.85),0 0 12px 4px rgba(255,60,20,.45)}
.ksvu-glass{position:absolute;inset:0;pointer-events:none;
  background:linear-gradient(135deg,rgba(255,255,255,.16) 0%,rgba(255,255,255,.04) 38%,rgba(255,255,255,0) 60%)}
.ksvu-fader{position:relative;height:20px;display:flex;align-items:center;padding:0 6px;border-radius:3px;background:#141210}
.ksvu-slot{position:relative;flex:1;height:5px;border-radius:3px;background:#050404;cursor:ew-resize;
  box-shadow:inset 0 1px 2px rgba(0,0,0,.8);touch-action:none}
.ksvu-fill{position:absolute;left:0;top:0;bottom:0;border-radius:3px;background:linear-gradient(90deg,#7a5620,#e0a43b)}
.ksvu-unity{position:absolute;left:66.7%;top:-4px;bottom:-4px;width:1px;background:#e0a43b;opacity:.7}
.ksvu-cap{position:absolute;top:50%;width:13px;height:16px;transform:translate(-50%,-50%);border-radius:2px;
  background:linear-gradient(180deg,#3a332b,#1a1612);box-shadow:0 1px 3px rgba(0,0,0,.7);pointer-events:none}
.ksvu-cap::after{content:"";position:absolute;left:6px;top:3px;bottom:3px;width:1px;background:#e0a43b}
.ksvu-db{width:40px;text-align:right;font:8px "DM Mono",ui-monospace,monospace;color:#e0a43b}
@media (prefers-reduced-motion:reduce){.ksvu-lamp{transition:none}}
`;

const FACES: Record<MixerChannel, string> = {
  loop: vuFaceSvg('loop'),
  midi: vuFaceSvg('midi'),
  master: vuFaceSvg('master'),
};

interface StripProps {
  channel: MixerChannel;
  label: string;
  level: number;
  onLevel: (channel: MixerChannel, level: number) => void;
}

/** Starts a fader drag from a mouse or touch press on the slot. */
export function faderDrag(slot: HTMLElement, start: { x: number; touch: boolean }, set: (level: number) => void): void {
  const rect = slot.getBoundingClientRect();
  const level = (x: number) => faderLevelAt(x, rect.left, rect.width);
  set(level(start.x));
  if (start.touch) {
    const move = (e: TouchEvent) => {
      if (e.touches[0]) set(level(e.touches[0].clientX));
    };
    const end = () => {
      window.removeEventListener('touchmove', move);
      window.removeEventListener('touchend', end);
    };
    window.addEventListener('touchmove', move);
    window.addEventListener('touchend', end);
  } else {
    const move = (e: MouseEvent) => set(level(e.clientX));
    const end = () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', end);
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', end);
  }
}

export function MixerChannelStrip({ channel, label, level, onLevel }: StripProps) {
  const slotRef = useRef<HTMLDivElement>(null);
  const pct = (level / MIX_LEVEL_MAX) * 100;

  // A touch start must cancel its default (scrolling), so it needs a non-passive listener.
  useEffect(() => {
    const slot = slotRef.current;
    if (!slot) return;
    const onTouch = (e: TouchEvent) => {
      e.preventDefault();
      const t = e.touches[0];
      if (t) faderDrag(slot, { x: t.clientX, touch: true }, (l) => onLevel(channel, l));
    };
    slot.addEventListener('touchstart', onTouch, { passive: false });
    return () => slot.removeEventListener('touchstart', onTouch);
  }, [channel, onLevel]);

  return (
    <div className="flex w-[116px] flex-col gap-1" data-strip={channel}>
      <div className="text-[9px] font-bold uppercase tracking-wider text-gold">{label}</div>
      <div className="ksvu-box">
        <div className="ksvu-face">
          <div className="ksvu-lamp" data-ch={channel} />
          <div className="ksvu-lamp2" />
          <div className="contents" dangerouslySetInnerHTML={{ __html: FACES[channel] }} />
          <div className="ksvu-peak" data-ch={channel} title="peak — above 0 VU" />
          <div className="ksvu-glass" />
        </div>
      </div>
      <div className="flex items-center gap-1">
        <div className="ksvu-fader flex-1">
          <div
            ref={slotRef}
            className="ksvu-slot"
            title={`${label} fader · double-click = unity`}
            onMouseDown={(e) => {
              if (e.button !== 0) return;
              e.preventDefault();
              faderDrag(e.currentTarget, { x: e.clientX, touch: false }, (l) => onLevel(channel, l));
            }}
            onDoubleClick={() => onLevel(channel, 1)}
          >
            <div className="ksvu-fill" style={{ width: `${pct}%` }} />
            <div className="ksvu-unity" />
            <div className="ksvu-cap" style={{ left: `${pct}%` }} />
          </div>
        </div>
        <div className="ksvu-db">{formatMixDb(level)}</div>
      </div>
    </div>
  );
}

export function AuditionMixer({ graph, mixLevels, setMixLevels, active }: AuditionMixerProps) {
  const rootRef = useRef<HTMLDivElement>(null);
  const graphRef = useRef(graph);
  const activeRef = useRef(active);
  const levelsRef = useRef(mixLevels);
  const meterLoopRef = useRef<MeterLoop | null>(null);
  graphRef.current = graph;
  activeRef.current = active;
  levelsRef.current = mixLevels;

  useEffect(() => {
    const root = rootRef.current;
    if (!root) return;
    const found = new Map<MixerChannel, MeterElements>();
    const elements = (ch: MixerChannel) => {
      let el = found.get(ch);
      if (!el || !el.needle?.isConnected) {
        el = {
          needle: root.querySelector(`#ksvu-ndl-${ch}`),
          lamp: root.querySelector<HTMLElement>(`.ksvu-lamp[data-ch="${ch}"]`),
          peak: root.querySelector(`.ksvu-peak[data-ch="${ch}"]`),
        };
        found.set(ch, el);
      }
      return el;
    };
    const loop = runMeterBallistics({ elements, source: () => graphRef.current, active: () => activeRef.current });
    meterLoopRef.current = loop;
    return () => {
      meterLoopRef.current = null;
      loop();
    };
  }, []);

  // The meters sleep while nothing plays; playing or a level change wakes them.
  useEffect(() => {
    meterLoopRef.current?.wake();
  }, [active, graph, mixLevels]);

  const setMixLevelsRef = useRef(setMixLevels);
  setMixLevelsRef.current = setMixLevels;
  // One stable handler, so the strips' touch listeners stay put while levels change.
  const onLevel = useRef((channel: MixerChannel, level: number) => {
    setMixLevelsRef.current({ ...levelsRef.current, [channel]: level });
  }).current;

  return (
    <div
      ref={rootRef}
      title="audition mixer — balance the loop against the MIDI kit; WAV exports print at these levels (.mid is unaffected)"
      className="flex gap-2 rounded-sharp border border-hair bg-panel2 p-2"
      data-mixer
    >
      <style>{MIXER_STYLE}</style>
      {MIXER_CHANNELS.map((c) => (
        <MixerChannelStrip key={c.id} channel={c.id} label={c.label} level={mixLevels[c.id]} onLevel={onLevel} />
      ))}
    </div>
  );
}
