// The messages that carry the workbench's edit state and export file to the
// native side, exactly as the shell sends them. A report that repeats the
// last one sent (a re-render that changed nothing the native side keeps) is
// not sent again.
import type { ExportPayload } from '../../engine';
import { editStateJson, type EditState } from '../workbench/editState';

export interface UiStateMessage {
  type: 'uiState';
  json: string;
}

export interface ExportStateMessage {
  type: 'exportState';
  filename: string;
  base64: string;
}

/** {type "uiState", json}: the edit state as JSON text, keys in field order. */
export function uiStateMessage(state: EditState): UiStateMessage {
  return { type: 'uiState', json: editStateJson(state) };
}

/** {type "exportState", filename, base64}: both empty while there is no export. */
export function exportStateMessage(payload: ExportPayload | null): ExportStateMessage {
  return { type: 'exportState', filename: payload?.filename ?? '', base64: payload?.base64 ?? '' };
}

export interface StateReporter {
  editState(state: EditState): void;
  exportState(payload: ExportPayload | null): void;
}

/** Sends the edit-state and export reports through `send`, each only when it differs from the last of its kind. */
export function stateReporter(send: (message: UiStateMessage | ExportStateMessage) => void): StateReporter {
  let lastUi: UiStateMessage | null = null;
  let lastExport: ExportStateMessage | null = null;
  return {
    editState(state) {
      const m = uiStateMessage(state);
      if (lastUi && lastUi.json === m.json) return;
      lastUi = m;
      send(m);
    },
    exportState(payload) {
      const m = exportStateMessage(payload);
      if (lastExport && lastExport.filename === m.filename && lastExport.base64 === m.base64) return;
      lastExport = m;
      send(m);
    },
  };
}
