// The bottom bar: sensitivity, grid, feel, the export choice and the Export button.
import { memo, type DragEvent } from 'react';
import { AUDIO_EXPORTS, DRUM_MAPS, findDrumMap, isAudioExport } from '../../engine';
import { GRID_DIVISIONS } from './workbenchTables';

export const POCKET_TOOLTIP =
  'scale the pocket: 0% = quantized to the grid, 100% = as played, beyond = exaggerated feel (double-click resets)';
export const DYNAMICS_TOOLTIP =
  'scale the dynamics: 0% = flat velocities, 100% = as played, beyond = more dramatic (double-click resets)';
export const AUDIO_EXPORT_TOOLTIP = 'render audio: the loop, the MIDI groove through the current kit, or both together';
export const EXPORT_BUTTON_TOOLTIP = 'Click to download — or drag straight into your DAW (Chrome)';

export function mapTooltip(mapId: string): string {
  return isAudioExport(mapId) ? AUDIO_EXPORT_TOOLTIP : (findDrumMap(mapId) ?? findDrumMap('gm')!).hint;
}

const label = 'font-mono text-[10px] uppercase tracking-[0.16em] text-faint';

function FeelSlider(props: { name: string; value: number; tooltip: string; onChange: (v: number) => void }) {
  const { name, value, tooltip, onChange } = props;
  return (
    <label className="flex items-center gap-2" title={tooltip}>
      <span className={label}>{name}</span>
      <input
        type="range"
        min={0}
        max={150}
        step={1}
        value={value}
        aria-label={name}
        onChange={(ev) => onChange(Number(ev.currentTarget.value))}
        onDoubleClick={() => onChange(100)}
        className="w-24 accent-gold"
      />
      <span className="w-10 font-mono text-[11px] text-muted">{value}%</span>
    </label>
  );
}

export interface ExportBarProps {
  sensitivity: number;
  gridDiv: number;
  feelTiming: number;
  feelDynamics: number;
  mapId: string;
  exportExtension: string;
  onSensitivity: (v: number) => void;
  onGridDiv: (div: number) => void;
  onFeelTiming: (v: number) => void;
  onFeelDynamics: (v: number) => void;
  onMapId: (id: string) => void;
  onExportClick: () => void;
  /** True when a file went to the bridge, so the browser's own drag is cancelled. */
  onExportDrag: () => boolean;
}

/** Re-renders only when its settings or handlers change, not on every edit of the groove. */
export const ExportBar = memo(function ExportBar(p: ExportBarProps) {
  const dragStart = (ev: DragEvent<HTMLButtonElement>) => {
    if (p.onExportDrag()) ev.preventDefault();
  };
  return (
    <div className="flex flex-wrap items-center gap-x-5 gap-y-2 rounded-sharp border border-hair bg-panel px-3 py-2" data-export-bar="">
      <label className="flex items-center gap-2">
        <span className={label}>Sensitivity</span>
        <input
          type="range"
          min={0}
          max={100}
          step={1}
          aria-label="Sensitivity"
          value={Math.round(p.sensitivity * 100)}
          onChange={(ev) => p.onSensitivity(Number(ev.currentTarget.value) / 100)}
          className="w-28 accent-gold"
        />
      </label>
      <div className="flex items-center gap-2">
        <span className={label}>Grid</span>
        <div className="flex overflow-hidden rounded-sharp border border-hair">
          {GRID_DIVISIONS.map((g) => (
            <button
              key={g.div}
              type="button"
              aria-pressed={p.gridDiv === g.div}
              onClick={() => p.onGridDiv(g.div)}
              className={`px-2 py-0.5 font-mono text-[10px] ${p.gridDiv === g.div ? 'bg-goldsoft text-gold' : 'text-muted hover:text-text'}`}
            >
              {g.label}
            </button>
          ))}
        </div>
      </div>
      <FeelSlider name="Pocket" value={p.feelTiming} tooltip={POCKET_TOOLTIP} onChange={p.onFeelTiming} />
      <FeelSlider name="Dynamics" value={p.feelDynamics} tooltip={DYNAMICS_TOOLTIP} onChange={p.onFeelDynamics} />
      <label className="flex items-center gap-2" title={mapTooltip(p.mapId)}>
        <span className={label}>Export Map</span>
        <select
          value={p.mapId}
          aria-label="Export Map"
          onChange={(ev) => p.onMapId(ev.currentTarget.value)}
          className="rounded-sharp border border-hair bg-panel2 px-1 py-0.5 text-[11px] text-text"
        >
          <optgroup label="MIDI / Groove">
            {DRUM_MAPS.map((m) => (
              <option key={m.id} value={m.id}>
                {m.label}
              </option>
            ))}
          </optgroup>
          <optgroup label="Audio">
            {AUDIO_EXPORTS.map((a) => (
              <option key={a.id} value={a.id}>
                {a.label}
              </option>
            ))}
          </optgroup>
        </select>
      </label>
      <button
        type="button"
        draggable
        data-tour="export"
        title={EXPORT_BUTTON_TOOLTIP}
        onClick={p.onExportClick}
        onDragStart={dragStart}
        className="ml-auto cursor-grab rounded-sharp bg-gold px-3 py-1.5 font-mono text-[11px] font-medium tracking-wider text-onaccent"
      >
        ⠿ ↓ Export .{p.exportExtension}
      </button>
    </div>
  );
});
