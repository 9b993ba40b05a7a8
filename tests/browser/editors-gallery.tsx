// A page that shows the workbench with its editors on one loop, for
// screenshots and the drag frame-time benchmark. Query: theme (a theme name,
// dark when absent) and loop (a starter loop's name, or "take60" for a
// synthesised 60 s take of 400 hits at 100 BPM). window.__exports counts the
// export publications.
import { createRoot } from 'react-dom/client';
import '../../page/src/index.css';
import { renderGroove, rockBeat } from '../../page/engine/testing';
import { BUILTIN_STARTER_LOOPS } from '../../page/src/content/starters';
import { GrooveWorkbench } from '../../page/src/workbench/GrooveWorkbench';
import type { LoadRequest } from '../../page/src/shell/records';

const params = new URLSearchParams(location.search);
const theme = params.get('theme');
if (theme && theme !== 'dark') document.documentElement.dataset.theme = theme;
const loop = params.get('loop') ?? 'Backbeat Rock';

async function request(): Promise<LoadRequest> {
  if (loop === 'take60') {
    const data = renderGroove(rockBeat(100, 25, { hats: 16 }), { duration: 60, channels: 2 }) as unknown as AudioBuffer;
    return { id: 1, name: 'take60', data, bpm: 100 };
  }
  const starter = BUILTIN_STARTER_LOOPS.find((s) => s.name === loop) ?? BUILTIN_STARTER_LOOPS[0];
  const data = await (await fetch(starter.url)).arrayBuffer();
  return { id: 1, name: starter.name, data, bpm: starter.bpm };
}

const nothing = () => {};
// The drag benchmark reads how often the export was published during a gesture.
const counters = window as unknown as { __exports: number };
counters.__exports = 0;
const countExport = () => {
  counters.__exports += 1;
};
request().then((loadRequest) => {
  document.body.className = 'bg-bg text-text';
  createRoot(document.getElementById('root')!).render(
    <div className="px-4">
      <GrooveWorkbench
        loadRequest={loadRequest}
        restoreState={null}
        active
        hostBpm={0}
        onSourceAudio={nothing}
        onEditState={nothing}
        onExportState={countExport}
      />
    </div>,
  );
});
