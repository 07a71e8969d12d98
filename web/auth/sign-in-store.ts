// What the Authentication screen shows of sign-ins finished elsewhere: the
// last outcome per tab, and the tab whose card opens when another screen
// sends the user here.
import { create } from "zustand";

interface SignInState {
  outcomes: Record<string, string>;
  focusTabId: string | null;
  setOutcome: (tabId: string, message: string) => void;
  clearOutcome: (tabId: string) => void;
  focus: (tabId: string | null) => void;
}

export const useSignInStore = create<SignInState>((set) => ({
  outcomes: {},
  focusTabId: null,
  setOutcome: (tabId, message) => set((s) => ({ outcomes: { ...s.outcomes, [tabId]: message } })),
  clearOutcome: (tabId) =>
    set((s) => {
      const { [tabId]: _gone, ...rest } = s.outcomes;
      return { outcomes: rest };
    }),
  focus: (tabId) => set({ focusTabId: tabId }),
}));
