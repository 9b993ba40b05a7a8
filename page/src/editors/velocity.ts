// Geometry of the Velocity view.
export const VELOCITY_VIEW_W = 352;
export const VELOCITY_VIEW_H = 96;
export const VELOCITY_BASE_Y = 86;
export const VELOCITY_GUIDES = [32, 64, 96] as const;

/** Height of a velocity: 127 reaches 10 units from the top. */
export const velocityY = (v: number): number => VELOCITY_BASE_Y - (v / 127) * 76;

export const velocityBarX = (time: number, duration: number): number => (duration > 0 ? (time / duration) * VELOCITY_VIEW_W : 0);
