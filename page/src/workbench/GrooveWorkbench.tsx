// Placeholder until the workbench lands: the shell mounts it with these props.
import type { LoadRequest, RestoreState } from '../shell/records';
import type { EditState } from './editState';
import type { ExportPayload } from '../../engine';

export interface SourceAudio {
  name: string;
  bpm: number | null;
  wavBase64: string;
}

export interface GrooveWorkbenchProps {
  loadRequest: LoadRequest | null;
  restoreState: RestoreState | null;
  active: boolean;
  hostBpm: number;
  onSourceAudio: (source: SourceAudio) => void;
  onEditState: (state: EditState) => void;
  onExportState: (payload: ExportPayload | null) => void;
}

export function GrooveWorkbench(_props: GrooveWorkbenchProps) {
  return <section className="mx-auto max-w-5xl py-6 text-muted">Workbench</section>;
}
