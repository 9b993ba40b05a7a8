// The button that reopens the tour at its first step.
export function TourButton({ onOpen }: { onOpen: () => void }) {
  return (
    <button
      type="button"
      title="Product tour"
      aria-label="Product tour"
      onClick={onOpen}
      className="fixed bottom-3 left-14 z-40 flex h-8 w-8 items-center justify-center rounded-sharp border border-hair bg-panel font-mono text-[13px] text-muted hover:text-gold"
    >
      ?
    </button>
  );
}
