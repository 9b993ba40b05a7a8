// Test fixtures: seeded noise, synthesised drums and a groove renderer.
export * from './prng';
export * from './drums';
