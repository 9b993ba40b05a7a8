// The click-or-drop target for the user's own loops, and the overlay shown
// while files are dragged over the workbench.
import { memo, useRef } from 'react';
import { FILE_ACCEPT } from './workbenchTables';

export const DropZone = memo(function DropZone({ onFile }: { onFile: (file: File) => void }) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <label
      className="flex cursor-pointer items-center gap-2 rounded-sharp border border-dashed border-gold/60 px-3 py-2 hover:bg-goldsoft"
      title="Drop your own loop here — or click to browse. It gets analyzed and converted to MIDI like any Corvel loop."
      data-dropzone=""
    >
      <svg width="18" height="18" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" className="text-gold" aria-hidden="true">
        <path d="M12 3v12m0 0l-5-5m5 5l5-5M4 19h16" />
      </svg>
      <span className="flex flex-col">
        <span className="font-mono text-[10px] font-medium uppercase tracking-[0.16em] text-gold">Drop a loop</span>
        <span className="text-[10px] text-faint">your own audio → groove MIDI</span>
      </span>
      <input
        ref={input}
        type="file"
        accept={FILE_ACCEPT}
        className="hidden"
        onChange={(ev) => {
          const file = ev.currentTarget.files?.[0];
          // Emptied so that choosing the same file again loads it again.
          ev.currentTarget.value = '';
          if (file) onFile(file);
        }}
      />
    </label>
  );
});

export function DropOverlay() {
  return (
    <div
      className="pointer-events-none absolute inset-0 z-30 flex items-center justify-center rounded-sharp border-2 border-dashed border-gold bg-goldsoft"
      data-drop-overlay=""
    >
      <span className="font-mono text-[11px] uppercase tracking-[0.2em] text-gold">Drop an audio loop to extract its groove</span>
    </div>
  );
}
