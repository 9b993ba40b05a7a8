// The workbench's editors and the pure rules behind them.
export { TrimEditor, type TrimEditorProps, type TrimSelection } from './TrimEditor';
export { TransientsView, type TransientsViewProps } from './TransientsView';
export { PocketView, type PocketViewProps } from './PocketView';
export { VelocityView, type VelocityViewProps } from './VelocityView';
export { GrooveDnaView, type GrooveDnaViewProps } from './GrooveDnaView';
export { MidiOutEditor, type MidiOutEditorProps } from './MidiOutEditor';
export { grooveDnaSlots, type GrooveDnaSlots } from './grooveDna';
export { gridLinesInView, type GridLine } from './transients';
export { TRIM_BAR_COUNTS } from './trim';
export { midiLanes, noteKey, noteVoiceKey, type Lane } from './midiOut';
