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
