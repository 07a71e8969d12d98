"use client";

// The "/chat" screen: the sign-in gate, then the chat with its tabs, banner,
// messages, input, operations panel and dialogs.
import { useState } from "react";
import { SignInGate } from "@/screens/cloud/SignInGate";
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { VoiceSettingsDialog, VoiceUnavailableDialog } from "@/screens/voice/VoiceDialogs";
import { VoiceButton, VoiceOverlay, VoiceStart } from "@/screens/voice/VoiceOverlay";
import { useVoice } from "@/screens/voice/use-voice";
import { AccessErrorDialog } from "./AccessErrorDialog";
import { ApprovalDialog, AuthErrorDialog, PromptDialog } from "./ChatDialogs";
import { ChatInput } from "./ChatInput";
import { ChatTabBar } from "./ChatTabBar";
import { MessageList } from "./MessageList";
import { ModelAccessChanged } from "./ModelAccessChanged";
import { ScopeBanner } from "./ScopeBanner";
import { CustomizeSidebar } from "./panels/CustomizeSidebar";
import { DeviceFrame } from "./panels/DeviceFrame";
import { DEFAULT_CUSTOM_SIZE, frameSize, NARROW_FRAME, type FrameSize, type ViewDimension } from "./panels/rules";
import { OpsPanel } from "./trace/OpsPanel";
import { useOpsTraceStore } from "./trace/store";
import { useChat } from "./use-chat";

function ChatPlaceholder() {
  return (
    <div className="flex h-full flex-col p-6">
      <h1 className="text-xl font-semibold">AI Chat</h1>
      <p className="text-sm text-muted-foreground">Start a conversation with your MCP tools</p>
      <div className="mt-6 space-y-3">
        {[90, 70, 55].map((width) => (
          <div key={width} className="h-4 rounded bg-muted" style={{ width: `${width}%` }} />
        ))}
      </div>
      <div className="mt-auto h-10 rounded border" />
    </div>
  );
}

function ChatPage() {
  const chat = useChat();
  const opsOpen = useOpsTraceStore((s) => s.isOpsViewOpen);
  const [dimension, setDimension] = useState<ViewDimension>("desktop");
  const [customSize, setCustomSize] = useState<FrameSize>(DEFAULT_CUSTOM_SIZE);
  const frame = frameSize(dimension, customSize);
  const voice = useVoice((text) => void chat.handleSend(text, true), chat.messages);
  const voiceOn = voice.state.voiceModeEnabled;
  const compact = frame !== null && frame.width < NARROW_FRAME;
  const column = (
    <>
      {chat.showTabBar && <ChatTabBar />}
      {voice.hasKey && <VoiceOverlay voice={voice} />}
      <ScopeBanner
        isProjectChat={chat.isChatTabForSpecificProject}
        isChatConnected={chat.isChatConnected}
        projectName={chat.projectNameOfPath(chat.chatTabProjectPath)}
        connectedTabs={chat.connectedTabs}
      />
      {chat.saveError && (
        <div className="border-b bg-red-50 px-4 py-1 text-xs text-red-800" role="alert">
          {chat.saveError}
        </div>
      )}
      <MessageList
        messages={chat.messages}
        tools={chat.tools}
        prompts={chat.prompts}
        loading={chat.thinking}
        chatTabId={chat.activeTab?.id}
        onSuggestion={(text) => void chat.handleSend(text)}
        onPrompt={(prompt) => {
          chat.setPromptArgs({});
          chat.setSelectedPrompt(prompt);
        }}
        compact={compact}
        voiceStart={voice.hasKey ? <VoiceStart voice={voice} compact={compact} /> : undefined}
      />
      <ChatInput
        value={chat.inputValue}
        onChange={chat.setInputValue}
        onSend={() => void chat.handleSend(undefined, voiceOn)}
        inputRef={chat.inputRef}
        loading={chat.loading}
        activeTab={chat.activeTab}
        file={chat.currentFile}
        onFile={chat.handleFileUpload}
        onClearFile={() => chat.setCurrentFile(null)}
        voiceButton={voice.hasKey ? <VoiceButton voice={voice} /> : undefined}
      />
    </>
  );
  return (
    <div className="flex h-full w-full" data-testid="chat-page">
      <div className={`flex h-full min-w-0 flex-col ${opsOpen ? "w-3/5" : "flex-1"}`}>
        {frame ? (
          <DeviceFrame dimension={dimension} size={frame}>
            {column}
          </DeviceFrame>
        ) : (
          column
        )}
      </div>
      {opsOpen && (
        <div className="h-full w-2/5 min-w-[320px] border-l">
          <OpsPanel />
        </div>
      )}
      {chat.pendingApproval && <ApprovalDialog pending={chat.pendingApproval} onAnswer={chat.answerApproval} />}
      {chat.authErrorDialog.isOpen && <AuthErrorDialog state={chat.authErrorDialog} onClose={chat.closeAuthDialog} />}
      {chat.selectedPrompt && (
        <PromptDialog
          prompt={chat.selectedPrompt}
          values={chat.promptArgs}
          onChange={chat.setPromptArgs}
          onExecute={() => void chat.handleExecutePrompt()}
          onClose={() => chat.setSelectedPrompt(null)}
        />
      )}
      <CustomizeSidebar dimension={dimension} custom={customSize} onDimension={setDimension} onCustom={setCustomSize} />
      {voice.unavailableOpen && <VoiceUnavailableDialog onClose={voice.closeUnavailable} />}
      {voice.settingsOpen && (
        <VoiceSettingsDialog onClose={voice.closeSettings} />
      )}
      <AccessErrorDialog />
      <ModelAccessChanged />
    </div>
  );
}

export function ChatScreen() {
  const signedIn = useLumbraStore((s) => Boolean(s.vantrelToken && s.vantrelUser));
  return (
    // A definite height, so the page's columns can fill it and the input sits at its foot.
    <div className="h-screen overflow-hidden" data-screen="/chat">
      {signedIn ? (
        <ChatPage />
      ) : (
        <SignInGate
          feature="AI Chat"
          description="AI Chat connects to Vantrel to run language models and tool calls. Sign in to start chatting with your MCP tools."
        >
          <ChatPlaceholder />
        </SignInGate>
      )}
    </div>
  );
}
