import { describe, expect, it } from 'vitest';
import { defaultEditState, type EditState } from '../workbench/editState';
import { stateReporter, type ExportStateMessage, type UiStateMessage } from './stateMessages';

const FIELD_ORDER = [
  'sensitivity', 'gridDiv', 'gains', 'layered', 'mapId', 'bpmOverride', 'feelTiming', 'feelDynamics',
  'overrides', 'velOverrides', 'timeOverrides', 'muteSteps', 'addedNotes', 'removedNotes', 'removedVoices',
];

function recorder() {
  const sent: (UiStateMessage | ExportStateMessage)[] = [];
  return { sent, reporter: stateReporter((m) => sent.push(m)) };
}

describe('stateReporter', () => {
  it('sends the edit state in field order whatever order the object holds its keys in', () => {
    const { sent, reporter } = recorder();
    // Built back to front, as a spread of a restored record can leave it, with a stray key.
    const scrambled = Object.fromEntries(Object.entries({ ...defaultEditState(), bpmOverride: 96 }).reverse());
    reporter.editState({ ...scrambled, stray: 1 } as unknown as EditState);
    expect(sent).toHaveLength(1);
    expect(sent[0].type).toBe('uiState');
    expect(Object.keys(JSON.parse((sent[0] as UiStateMessage).json))).toEqual(FIELD_ORDER);
    expect((sent[0] as UiStateMessage).json).toContain('"bpmOverride":96');
  });

  it('sends a report only when it differs from the last one of its kind', () => {
    const { sent, reporter } = recorder();
    reporter.editState(defaultEditState());
    reporter.exportState(null);
    reporter.editState({ ...defaultEditState() }); // a new object, the same state
    reporter.exportState(null);
    reporter.exportState({ filename: 'a.mid', base64: 'TVRoZA==' });
    reporter.exportState({ filename: 'a.mid', base64: 'TVRoZA==' });
    reporter.editState({ ...defaultEditState(), feelTiming: 60 });
    reporter.exportState(null);
    expect(sent.map((m) => (m.type === 'uiState' ? JSON.parse(m.json).feelTiming : m.filename))).toEqual([100, '', 'a.mid', 60, '']);
    expect(sent[1]).toEqual({ type: 'exportState', filename: '', base64: '' });
  });
});
