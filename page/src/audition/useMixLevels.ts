// The workbench's mixer levels, read from browser storage once and written
// back on every change.
import { useCallback, useState } from 'react';
import { readMixLevels, writeMixLevels, type MixLevels } from './mixLevels';

export function useMixLevels(): [MixLevels, (levels: MixLevels) => void] {
  const [levels, setLevels] = useState(readMixLevels);
  const set = useCallback((next: MixLevels) => {
    setLevels(next);
    writeMixLevels(next);
  }, []);
  return [levels, set];
}
