export * from './AppShell';
export * from './records';
export * from './loadIds';
export * from './loopLength';
export * from './statusText';
export * from './starters';
export * from './tabs';
