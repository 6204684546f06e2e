/*
 * Edit messages reach a RichTextBox through its handle; both message parameters are ignored.
 */
#include "document/EditMessages.h"

#include "document/RichTextBox.h"

qintptr SendMessageA(HWND hWnd, unsigned msg, quintptr, qintptr)
{
    RichTextBox* box = RichTextBox::fromHandle(hWnd);
    return box ? box->handleMessage(msg) : 0;
}
