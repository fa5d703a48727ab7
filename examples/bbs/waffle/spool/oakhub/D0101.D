From oakhub!karl Sat Mar  9 08:02:11 1996 remote from oakhub
Received: by oakhub.uucp; Sat, 9 Mar 96 08:02 CET
From: Karl Moser <karl@oakhub.uucp>
To: anna@elmbox.uucp
Subject: Club meeting on Thursday
Date: Sat, 9 Mar 96 08:01 CET

Hi Anna,

the club meets on Thursday at eight, as usual in the back room.
Bring the slides from the spring trip if you can.

Karl
