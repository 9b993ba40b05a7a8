// The guided tour, its button and the open state the shell keeps.
export { GuidedTour, type GuidedTourProps } from './GuidedTour.tsx';
export { TourButton } from './TourButton.tsx';
export { TOUR_STEPS, type TourStep } from './steps.ts';
export { SPOTLIGHT_PADDING, TOUR_CARD_WIDTH, cardPlacement, spotlightBox, tourShadeColor } from './geometry.ts';
export { TOUR_MANUAL_URL, openTourManual, tourStartsOpen, useTourState, type TourState } from './tourState.ts';
