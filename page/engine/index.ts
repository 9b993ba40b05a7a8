// Every engine operation, exported under its own name. Each module adds its
// own export line here.
export * from './buffer';
export * from './types';
export * from './wav';
export * from './decode';
export * from './feel';
export * from './synth';
export * from './cut';
export * from './drumMaps';
export * from './midi';
export * from './grooveTemplate';
export * from './exportFile';
export * from './tempo';
export * from './autoLoop';
export * from './round';
export * from './filters';
export * from './mono';
export * from './frames';
export * from './spectrum';
export * from './voices';
export * from './onsets';
export * from './overview';
export * from './analysis';
export * from './stretch';
export * from './mix';
export * from './audioExport';
