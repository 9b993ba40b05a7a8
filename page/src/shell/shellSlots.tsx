// Where the library browser and the guided tour mount in the shell.
import type { LoadRequest } from './records';

/** What a library loop's hand-off may touch in the shell. */
export interface LibraryHandoff {
  showExtractor(): void;
  setBusy(busy: boolean): void;
  dropCaptureTake(): void;
  /** Counts this library load and returns k (1, 2, ...). */
  nextLibraryLoad(): number;
  load(request: LoadRequest): void;
}

export function LibraryTab(_props: { handoff: LibraryHandoff }) {
  return (
    <section className="mx-auto mt-6 max-w-5xl font-mono text-xs uppercase tracking-wider text-muted" data-testid="library-view">
      Corvel Library
    </section>
  );
}

export interface ExtractorExtrasProps {
  tourOpen: boolean;
  onOpenTour: () => void;
  onCloseTour: () => void;
}

export function ExtractorExtras({ onOpenTour }: ExtractorExtrasProps) {
  return (
    <button
      type="button"
      title="Product tour"
      aria-label="Product tour"
      onClick={onOpenTour}
      className="fixed bottom-3 left-14 z-50 flex h-8 w-8 items-center justify-center rounded-sharp border border-hair bg-panel font-mono text-[13px] text-muted hover:text-text"
    >
      ?
    </button>
  );
}
